#include "lib/args.hpp"

#include <charconv>
#include <cmath>

#include "json/escape.hpp"

namespace lib {

namespace {

// Fixed notation in the shortest digits that read back the same, with a fraction always shown,
// as the JSON reader writes a floating-point value it did not expect.
std::string float_text(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc{} ? std::string(buffer, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      json::append_quoted(out, value.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

base::Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return base::err(invalid_value(value, expected));
    return n;
  }
  // A negative integer is the right kind of value out of range, as the JSON reader sees it.
  if (value.is_number_integer()) return base::err(invalid_value(value, expected));
  return base::err(invalid_type(value, expected));
}

base::Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return base::err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

bool is_record_form(const Json& value) { return value.is_object() || value.is_array(); }

base::Result<std::optional<std::vector<std::string>>> Reader<std::optional<std::vector<std::string>>>::read(
    const Json& value, const ArgContext&) {
  if (value.is_null()) return std::optional<std::vector<std::string>>{};
  if (!value.is_array()) return base::err(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_text(element);
    if (!text) return base::err(text.take_error());
    texts.push_back(std::move(*text));
  }
  return std::optional<std::vector<std::string>>(std::move(texts));
}

base::Result<shell::Channel> Reader<shell::Channel>::read(const Json& value, const ArgContext& context) {
  // The page's channel object serialises as {"__channel": id}.
  if (value.is_object()) {
    const auto id = value.find("__channel");
    if (id != value.end() && id->is_number_unsigned()) {
      if (!context.channels || !*context.channels) return shell::Channel{};
      return (*context.channels)(id->get<std::uint64_t>());
    }
  }
  if (value.is_string()) return base::err(invalid_value(value, "an event channel"));
  return base::err(invalid_type(value, "an event channel"));
}

}  // namespace lib
