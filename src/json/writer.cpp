/*
 * Appends JSON text to one string as the calls arrive, working out commas and line breaks itself.
 * Each value, opening bracket and key first passes through before_value, which consults a stack
 * holding one flag per open container. Begin and end calls must pair up, since closing reads the
 * top of that stack.
 */
#include "json/writer.hpp"

#include <cmath>

#include "json/errors.hpp"
#include "json/escape.hpp"

namespace json {

void Writer::newline() {
  out_ += '\n';
  out_.append(empty_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (style_ == Style::pretty) newline();
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  empty_.push_back(true);
}

void Writer::close(char bracket) {
  const bool was_empty = empty_.back();
  // Popped before the line break, so the closing bracket is indented at its parent's level.
  empty_.pop_back();
  if (!was_empty && style_ == Style::pretty) newline();
  out_ += bracket;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::number(double value) {
  // Tested before before_value, because null() makes that call itself and a second one could add a
  // stray comma.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  before_value();
  out_ += format_double(value);
}

void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view key) {
  before_value();
  append_quoted(out_, key);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

}  // namespace json
