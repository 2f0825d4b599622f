#pragma once
// Writes JSON in the two forms stored and sent records use: compact (no white space at all)
// and pretty (one member or element per line, two spaces per level, ": " after a key, empty
// arrays and objects as [] and {}, no line break at the end).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

enum class Style { compact, pretty };

class Writer {
 public:
  explicit Writer(Style style) : style_(style) {}
  // Writes into the memory of `buffer` (its text is dropped): a caller about to write something
  // of a size it has just read saves the allocation, and the growing, of a large text.
  Writer(Style style, std::string buffer) : style_(style), out_(std::move(buffer)) { out_.clear(); }

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Shortest round-trip form, a whole number with ".0"; a value that is not finite as null.
  void number(double value);
  void string(std::string_view value);

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline();

  Style style_;
  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace json
