#include "logs/event.hpp"

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"

namespace logs {

namespace {

void append_escaped(std::string& out, std::string_view raw) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string text = base::utf8::lossy(raw);
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <class N>
void append_number(std::string& out, N n) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

}  // namespace

void append_value(std::string& out, const Value& value) {
  if (auto t = std::get_if<Text>(&value)) {
    append_escaped(out, t->value);
  } else if (auto d = std::get_if<Display>(&value)) {
    base::utf8::append_lossy(out, d->value);
  } else if (auto u = std::get_if<std::uint64_t>(&value)) {
    append_number(out, *u);
  } else if (auto i = std::get_if<std::int64_t>(&value)) {
    append_number(out, *i);
  } else if (auto b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else {
    const double d = std::get<double>(value);
    if (std::isnan(d)) {
      out += "NaN";
    } else if (std::isinf(d)) {
      out += d > 0 ? "inf" : "-inf";
    } else {
      const std::size_t start = out.size();
      append_number(out, d);
      if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
    }
  }
}

}  // namespace logs
