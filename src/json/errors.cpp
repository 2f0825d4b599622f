/*
 * Builds failure messages by plain string concatenation and lays out doubles as decimal text. The
 * describe functions turn a found value into a phrase, and that phrase is then passed as `found`
 * to invalid_type or invalid_value, which paste it in unchanged. Nothing is shared between calls,
 * so they may come in any order.
 */
#include "json/errors.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace json {

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out.append(key).append("`");
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out.append(key).append("`");
  return out;
}

std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names) {
  std::string out = "unknown variant `";
  out.append(given).append("`, expected ");
  if (names.size() == 0) {
    out += "there are no variants";
    return out;
  }
  if (names.size() > 2) out += "one of ";
  std::size_t i = 0;
  for (std::string_view name : names) {
    // The separator goes before every name but the first, so none trails the list.
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out.append("`").append(name).append("`");
    ++i;
  }
  return out;
}

// For the array form of a record, read_record passes the index of the first required field left
// without a value: if field 1 is required and the array held one value, the text starts "invalid
// length 1".
std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out.append(std::to_string(length)).append(", expected ").append(expected);
  return out;
}

std::string describe_null() { return "null"; }
std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
// The two integer overloads need an argument of exactly one of these types; a plain int would be
// ambiguous.
std::string describe_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
// Going through format_double keeps a float apart from an integer: 5.0 shows as `5.0`, not `5`.
std::string describe_float(double value) { return "floating point `" + format_double(value) + "`"; }
std::string describe_sequence() { return "sequence"; }
std::string describe_map() { return "map"; }

std::string describe_string(std::string_view value) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else if (c == 0xC2 && i + 1 < value.size() &&
                   static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
          // C1 control characters are not printable either.
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(value[i + 1]));
          out += buf;
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // The sign bit is tested rather than value < 0 so that negative zero gives "-0.0".
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits in scientific form, "d.ddde±x", then laid out again.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The copy gives atoi the terminating null that to_chars does not write; atoi accepts the
  // leading sign, as in "+20".
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;               // 10^(kk-1) <= value < 10^kk
  // A whole number: 1500 has digits "15", k = 2 and kk = 4, giving "1500.0". The limit of 16
  // leaves 1e15 plain and turns 1e16 into "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace json
