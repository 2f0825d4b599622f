#include "plugin/text.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace plugin {
namespace {

// Decodes one UTF-8 character at s[i]; returns its length, or 0 for an invalid sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t len;
  char32_t cp;
  if (c < 0x80) {
    out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  out = cp;
  return len;
}

// Length of the character that ends at s[end-1], or 0 when that is not a whole valid character.
std::size_t decode_back(std::string_view s, std::size_t end, char32_t& out) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    auto start = end - len;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    return decode(s, start, out) == len ? len : 0;
  }
  return 0;
}

}  // namespace

bool valid_utf8(std::string_view s) { return base::utf8::valid(s); }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view s) {
  char32_t c;
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto n = decode(s, begin, c);
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    auto n = decode_back(s, end, c);
    if (n == 0 || !is_unicode_space(c)) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

std::string make_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t c;
  for (std::size_t i = 0; i < s.size();) {
    auto n = decode(s, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace plugin
