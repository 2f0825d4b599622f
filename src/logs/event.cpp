/*
 * Turns recorded values into log text, appended to the caller's string. append_value picks the
 * form from the type the variant holds. Text and display values both go through base::utf8::lossy
 * and then one shared escaper, whose two flags decide whether tabs, quotes and backslashes are
 * escaped as well.
 */
#include "logs/event.hpp"

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"

namespace logs {

namespace {

constexpr char hex[] = "0123456789abcdef";

void append_code(std::string& out, unsigned c) {
  out += "\\u{";
  if (c >= 0x10) out += hex[c >> 4];
  out += hex[c & 15];
  out += '}';
}

// Escapes what a terminal would act on: C0 controls, DEL and the C1 controls (U+0080 to U+009F,
// two bytes in UTF-8, which some terminals read as ESC sequences). Inside a quoted value the tab,
// the quote and the backslash are escaped too, so the value reads back unambiguously.
enum class Tab : bool { kept, escaped };
enum class Quotes : bool { kept, escaped };

void append_controls_escaped(std::string& out, std::string_view text, Tab tab, Quotes quotes) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        append_code(out, next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += quotes == Quotes::escaped ? "\\\"" : "\"";
        break;
      case '\\':
        out += quotes == Quotes::escaped ? "\\\\" : "\\";
        break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += tab == Tab::escaped ? "\\t" : "\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          append_code(out, c);
        else
          out += static_cast<char>(c);
    }
  }
}

void append_escaped(std::string& out, std::string_view raw) {
  out += '"';
  append_controls_escaped(out, base::utf8::lossy(raw), Tab::escaped, Quotes::escaped);
  out += '"';
}

}  // namespace

void append_clean(std::string& out, std::string_view raw) {
  append_controls_escaped(out, base::utf8::lossy(raw), Tab::kept, Quotes::kept);
}

namespace {

template <class N>
void append_number(std::string& out, N n) {
  // Room for the longest results, 20 characters for a 64-bit integer and 24 for a double in its
  // shortest form, so the error code of to_chars is not checked.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

}  // namespace

void append_value(std::string& out, const Value& value) {
  if (auto t = std::get_if<Text>(&value)) {
    append_escaped(out, t->value);
  } else if (auto d = std::get_if<Display>(&value)) {
    append_clean(out, d->value);
  } else if (auto u = std::get_if<std::uint64_t>(&value)) {
    append_number(out, *u);
  } else if (auto i = std::get_if<std::int64_t>(&value)) {
    append_number(out, *i);
  } else if (auto b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else {
    const double d = std::get<double>(value);
    // NaN and the infinities are handled first, since their text holds neither a dot nor an "e"
    // and would gain ".0" below.
    if (std::isnan(d)) {
      out += "NaN";
    } else if (std::isinf(d)) {
      out += d > 0 ? "inf" : "-inf";
    } else {
      // The search starts at this number, because out may already hold dots from earlier text. 5.0
      // is first written as "5" and gains ".0", while 1e+30 stays as it is.
      const std::size_t start = out.size();
      append_number(out, d);
      if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
    }
  }
}

}  // namespace logs
