#pragma once
// Reading one input both ways: as JSON text (a file) and as a value nlohmann parsed first
// (a command argument).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "json/value.hpp"

namespace records_test {

template <class T>
std::string from_text(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "ok" : r.error();
}

// "not JSON" when nlohmann cannot parse the text, so no command could receive it.
template <class T>
std::string from_value(std::string_view text) {
  const auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return "not JSON";
  auto r = json::from_value<T>(value);
  return r ? "ok" : r.error();
}

// One bad input: its message from text, and from a parsed value (when that differs from the
// text message without its position).
struct Bad {
  std::string text;
  std::string text_message;
  std::string value_message = {};
};

inline std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

template <class T>
void expect_failures(const std::vector<Bad>& cases) {
  for (const Bad& c : cases) {
    EXPECT_EQ(from_text<T>(c.text), c.text_message) << c.text;
    const std::string want = c.value_message.empty() ? without_position(c.text_message) : c.value_message;
    EXPECT_EQ(from_value<T>(c.text), want) << "as a value: " << c.text;
  }
}

// Reads the text, checks it writes back as `compact`, and that compact and pretty forms both
// read back to the same record.
template <class T>
void expect_round_trip(std::string_view text, std::string_view compact) {
  auto r = json::from_text<T>(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_compact(*r), compact);
  auto again = json::from_text<T>(json::to_pretty(*r));
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again == *r);
  auto from_value = json::from_value<T>(nlohmann::json::parse(compact));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_TRUE(*from_value == *r);
}

}  // namespace records_test
