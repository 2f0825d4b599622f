#pragma once
// One log event as every layer of the pipeline sees it. No formatting and no I/O here, so the
// diagnostics ring consumes events without depending on the writers.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace logs {

// Ordered from most to least severe, so "admits up to warn" is a plain comparison.
enum class Level : std::uint8_t { error = 1, warn, info, debug, trace };

constexpr std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "TRACE";
}

// How a value was recorded decides how it is written: plain text in double quotes with escapes,
// a display value as it stands (control characters escaped in both).
struct Text {
  std::string_view value;
};
struct Display {
  std::string_view value;
};
using Value = std::variant<Text, Display, std::uint64_t, std::int64_t, bool, double>;

// A named field of an event or span. It borrows its texts for the length of the logging call.
struct Field {
  std::string_view name;
  Value value;

  Field(std::string_view n, Text v) : name(n), value(v) {}
  Field(std::string_view n, Display v) : name(n), value(v) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  template <std::integral I>
  Field(std::string_view n, I v) : name(n), value(convert(v)) {}

 private:
  template <std::integral I>
  static Value convert(I v) {
    if constexpr (std::is_same_v<I, bool>) {
      return v;
    } else if constexpr (std::is_signed_v<I>) {
      return static_cast<std::int64_t>(v);
    } else {
      return static_cast<std::uint64_t>(v);
    }
  }
};

inline Field text(std::string_view name, std::string_view value) { return {name, Text{value}}; }
inline Field display(std::string_view name, std::string_view value) {
  return {name, Display{value}};
}

// An entered span. Layers may attach what they need when it opens (the ring keeps the session
// id); the formatted fields are kept because the span outlives the texts it was opened with.
struct SpanRecord {
  std::string name;
  std::string fields_text;  // "sid=3", empty when the span has no fields
  std::optional<std::uint32_t> sid;
};

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  std::span<const SpanRecord* const> spans;  // outermost first
};

// One consumer of the pipeline. Called on the logging thread.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual void on_new_span(SpanRecord& span, std::span<const Field> fields) {
    (void)span;
    (void)fields;
  }
  virtual void on_event(const Event& event) = 0;
};

// Appends a value's text form: text quoted with escapes, display as it stands but for control
// characters, numbers in decimal, booleans as true or false, a whole float keeping its fraction
// ("5.0").
void append_value(std::string& out, const Value& value);

// Appends text as valid UTF-8 with every control character but the tab escaped as a text value
// escapes it ("\u{1b}", "\n"), so nothing a game sent can drive a terminal or forge a line.
void append_clean(std::string& out, std::string_view raw);

}  // namespace logs
