#pragma once
// The reader's failure texts, shared by every record reader and by the command bridge, so a
// message reads the same whichever module raised it. Each returns the bare message; a reader of
// JSON text adds " at line L column C" itself (Source::fail).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace json {

// "invalid type: {found}, expected {expected}"; `found` comes from one of the describe_* below.
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "missing field `{key}`"
std::string missing_field(std::string_view key);
// "duplicate field `{key}`"
std::string duplicate_field(std::string_view key);
// "unknown variant `{given}`, expected {the names}": one name "`a`", two "`a` or `b`", more
// "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);

// How a found value is named in the messages above.
std::string describe_null();                      // null
std::string describe_bool(bool value);            // boolean `true`
std::string describe_integer(std::uint64_t value);  // integer `5`
std::string describe_integer(std::int64_t value);   // integer `-5`
std::string describe_float(double value);         // floating point `1.5`
std::string describe_string(std::string_view value);  // string "abc" (control characters escaped)
std::string describe_sequence();                  // sequence
std::string describe_map();                       // map

// The shortest text that reads back as the same double; a whole number keeps ".0", very large
// and very small magnitudes use an exponent ("1e20", "1.5e-7"). Not finite: "NaN", "inf", "-inf".
std::string format_double(double value);

}  // namespace json
