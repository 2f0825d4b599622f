/*
 * Turns parsed JSON values into argument values, or into a text saying why that failed. The
 * readers check a value's kind before fetching it and build the reason from describe, so a message
 * names what was found as well as what was expected. The caller can then wrap that reason with
 * invalid_args to add the key and command.
 */
#include "lib/args.hpp"

#include "json/errors.hpp"

namespace lib {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return json::describe_null();
    case Json::value_t::boolean: return json::describe_bool(value.get<bool>());
    case Json::value_t::number_integer: return json::describe_integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return json::describe_integer(value.get<std::uint64_t>());
    case Json::value_t::number_float: return json::describe_float(value.get<double>());
    case Json::value_t::string: return json::describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return json::describe_sequence();
    // Objects land here, as do nlohmann's binary and discarded kinds.
    default: return json::describe_map();
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return json::invalid_type(describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return json::invalid_value(describe(value), expected);
}

// Used as the reason inside invalid_args, so key "id" of command "open" reads: invalid args `id`
// for command `open`: command open missing required key id.
std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

base::Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  // Goes first because is_number_integer also holds for unsigned values. With max 65535, 65535 is
  // returned, 70000 and -1 are invalid values, and 1.0 is an invalid type.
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

// Null gives no list, while [] gives a list that is present but empty. The first element that is
// not a string fails the whole read, and the reason describes that element: ["a", 3] reports the
// 3.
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
    // Other keys in the object are ignored. An id that is missing, negative or not an integer
    // falls through to the invalid type below.
    if (id != value.end() && id->is_number_unsigned()) {
      // Both the pointer and the function it points to may be empty; the read then still succeeds,
      // with a default Channel.
      if (!context.channels || !*context.channels) return shell::Channel{};
      return (*context.channels)(id->get<std::uint64_t>());
    }
  }
  if (value.is_string()) return base::err(invalid_value(value, "an event channel"));
  return base::err(invalid_type(value, "an event channel"));
}

}  // namespace lib
