/*
 * Builds the text of a log line by appending to one string: UTC time, padded level, enclosing
 * spans, target, message, then fields. Colour only wraps escape codes around these pieces, so both
 * variants carry the same text. Span fields arrive already rendered, because the pipeline ran
 * append_fields on them when the span was entered.
 */
#include "logs/format.hpp"

#include <ctime>

#include "base/utf8.hpp"

namespace logs {

namespace {

constexpr std::string_view reset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    case Level::trace: return "\x1b[35m";
  }
  return "";
}

void append_time(std::string& out, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  long fraction = static_cast<long>(micros % 1'000'000);
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder: -1
  // microsecond gives second 0 and fraction -1, turned here into second -1 and fraction 999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
  out += buf;
}

}  // namespace

// Appends to whatever out already holds; with no fields it adds nothing, which lets format_line
// leave out the braces of a span.
void append_fields(std::string& out, std::span<const Field> fields) {
  bool first = true;
  for (const Field& f : fields) {
    if (!first) out += ' ';
    first = false;
    out += f.name;
    out += '=';
    append_value(out, f.value);
  }
}

std::string format_line(const Event& event, std::chrono::system_clock::time_point now,
                        Colour colour) {
  const bool c = colour == Colour::on;
  std::string out;
  out.reserve(96 + event.message.size());
  if (c) out += "\x1b[2m";
  append_time(out, now);
  if (c) out += reset;
  out += ' ';
  const std::string_view name = level_name(event.level);
  if (c) out += level_colour(event.level);
  // Pads on the left to five columns, so INFO gets one space. The subtraction is unsigned, so a
  // level name must not exceed five characters.
  out.append(5 - name.size(), ' ');
  out += name;
  if (c) out += reset;
  out += ' ';
  for (const SpanRecord* span : event.spans) {
    if (c) out += "\x1b[1m";
    out += span->name;
    if (!span->fields_text.empty()) {
      out += '{';
      out += span->fields_text;
      out += '}';
    }
    if (c) out += reset;
    out += ':';
  }
  if (!event.spans.empty()) out += ' ';
  if (c) out += "\x1b[2m";
  out += event.target;
  out += ':';
  if (c) out += reset;
  out += ' ';
  append_clean(out, event.message);
  for (const Field& f : event.fields) {
    out += ' ';
    if (c) out += "\x1b[3m";
    out += f.name;
    if (c) out += reset;
    out += '=';
    append_value(out, f.value);
  }
  out += '\n';
  return out;
}

}  // namespace logs
