#include "json/escape.hpp"

#include <array>

#include "base/utf8.hpp"

namespace json {

namespace {

// What an ASCII byte becomes inside a string literal: 0 copied as it is, 'u' as \u00XX, any
// other letter as a backslash and that letter.
constexpr std::array<char, 128> ascii_escapes = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  return table;
}();

}  // namespace

// Stored worlds run to megabytes of text: runs of bytes that need no change are copied whole
// rather than a byte at a time.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const char escape = ascii_escapes[c];
      if (escape == 0) {
        ++i;
        continue;
      }
      out.append(text.data() + run, i - run);
      if (escape == 'u') {
        const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(code, sizeof code);
      } else {
        const char code[] = {'\\', escape};
        out.append(code, sizeof code);
      }
      run = ++i;
      continue;
    }
    if (const std::size_t n = base::utf8::sequence_length(text, i); n != 0) {
      i += n;
      continue;
    }
    out.append(text.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    run = ++i;
  }
  out.append(text.data() + run, i - run);
  out += '"';
}

}  // namespace json
