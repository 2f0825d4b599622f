#pragma once
// Reading one command argument from the call's argument object. Each argument kind is a C++ type
// with a Reader; a command's function names the kinds by its parameter types, so the table cannot
// disagree with the function it calls. Reasons use the JSON reader's wording.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"
#include "shell/shell.hpp"

namespace lib {

using Json = nlohmann::json;

// What a reader may need of the call beyond the value itself.
struct ArgContext {
  std::string_view command;
  const std::function<shell::Channel(std::uint64_t)>* channels = nullptr;
};

// A record whose reader is still to come: only checked to be an object or an array (the two
// forms every record accepts). Name is the record's type as its reader names it.
template <std::size_t N>
struct RecordName {
  char text[N];
  constexpr RecordName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <RecordName Name>
struct Record {
  Json json;
};
template <RecordName Name>
struct RecordList {
  Json json;  // an array whose elements are objects or arrays
};

// Reader<T>: `kind` names the argument kind; `optional` kinds read an absent key as `absent()`;
// `read` gets the value present under the key (null included) and returns the value or the reason.
// `one_pass` kinds can also be read straight from the argument text by json::Codec<T>, whose rules
// accept exactly the values `read` accepts and give the same value for each (command.hpp).
template <class T>
struct Reader;

// The JSON reader's description of a value found where another was expected.
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

base::Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected);
base::Result<std::string> read_text(const Json& value);
bool is_record_form(const Json& value);

template <>
struct Reader<std::uint32_t> {
  static constexpr std::string_view kind = "session id";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<std::uint32_t> read(const Json& value, const ArgContext&) {
    auto n = read_unsigned(value, 0xFFFFFFFFu, "u32");
    if (!n) return base::err(n.take_error());
    return static_cast<std::uint32_t>(*n);
  }
};

template <>
struct Reader<std::uint16_t> {
  static constexpr std::string_view kind = "port";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<std::uint16_t> read(const Json& value, const ArgContext&) {
    auto n = read_unsigned(value, 0xFFFFu, "u16");
    if (!n) return base::err(n.take_error());
    return static_cast<std::uint16_t>(*n);
  }
};

template <>
struct Reader<std::string> {
  static constexpr std::string_view kind = "text";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<std::string> read(const Json& value, const ArgContext&) { return read_text(value); }
};

template <>
struct Reader<bool> {
  static constexpr std::string_view kind = "flag";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<bool> read(const Json& value, const ArgContext&) {
    if (!value.is_boolean()) return base::err(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct Reader<std::optional<std::string>> {
  static constexpr std::string_view kind = "optional text";
  static constexpr bool one_pass = true;
  static constexpr bool optional = true;
  static std::optional<std::string> absent() { return std::nullopt; }
  static base::Result<std::optional<std::string>> read(const Json& value, const ArgContext&) {
    if (value.is_null()) return std::optional<std::string>{};
    auto text = read_text(value);
    if (!text) return base::err(text.take_error());
    return std::optional<std::string>(std::move(*text));
  }
};

template <>
struct Reader<std::optional<std::vector<std::string>>> {
  static constexpr std::string_view kind = "optional list of texts";
  static constexpr bool one_pass = true;
  static constexpr bool optional = true;
  static std::optional<std::vector<std::string>> absent() { return std::nullopt; }
  static base::Result<std::optional<std::vector<std::string>>> read(const Json& value, const ArgContext&);
};

template <>
struct Reader<shell::Channel> {
  static constexpr std::string_view kind = "event channel";
  static constexpr bool one_pass = false;
  static constexpr bool optional = false;
  static base::Result<shell::Channel> read(const Json& value, const ArgContext& context);
};

template <RecordName Name>
struct Reader<Record<Name>> {
  static constexpr std::string_view kind = "record";
  static constexpr bool one_pass = false;
  static constexpr bool optional = false;
  static base::Result<Record<Name>> read(const Json& value, const ArgContext&) {
    if (!is_record_form(value)) return base::err(invalid_type(value, std::string("struct ") + Name.text));
    return Record<Name>{value};
  }
};

template <RecordName Name>
struct Reader<RecordList<Name>> {
  static constexpr std::string_view kind = "list of records";
  static constexpr bool one_pass = false;
  static constexpr bool optional = false;
  static base::Result<RecordList<Name>> read(const Json& value, const ArgContext&) {
    if (!value.is_array()) return base::err(invalid_type(value, "a sequence"));
    for (const auto& element : value)
      if (!is_record_form(element)) return base::err(invalid_type(element, std::string("struct ") + Name.text));
    return RecordList<Name>{value};
  }
};

// A record with a reader of its own: read from the parsed arguments by the record's rules, the
// failure in the reader's words without a position.
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
concept StoredRecord = std::is_class_v<T> && !std::is_same_v<T, std::string> && !is_vector<T>::value &&
                       requires(json::Source& source, T& value) { json::Codec<T>::read(source, value); };

template <StoredRecord T>
struct Reader<T> {
  static constexpr std::string_view kind = "record";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<T> read(const Json& value, const ArgContext&) { return json::from_value<T>(value); }
};

template <StoredRecord T>
struct Reader<std::vector<T>> {
  static constexpr std::string_view kind = "list of records";
  static constexpr bool one_pass = true;
  static constexpr bool optional = false;
  static base::Result<std::vector<T>> read(const Json& value, const ArgContext&) {
    return json::from_value<std::vector<T>>(value);
  }
};

}  // namespace lib
