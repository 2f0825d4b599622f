/*
 * Trims by decoding whole characters, first forward from the start, then backward from the end,
 * until one is malformed or is not white space. The result is a view into the caller's bytes, so
 * those must outlive it.
 */
#include "base/space.hpp"

#include "base/utf8.hpp"

namespace base {
namespace {

// Length of the character that ends at s[end-1], or 0 when that is not a whole valid character.
std::size_t decode_back(std::string_view s, std::size_t end, char32_t& out) {
  // Steps back over continuation bytes to a lead byte, whose sequence must end exactly at `end`.
  // For E3 80 80 the third step finds E3 and decodes 3 bytes; for 'A' and a stray 80 the second
  // step decodes only 1, so the answer is 0.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const std::size_t start = end - len;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    return utf8::decode(s, start, out) == len ? len : 0;
  }
  return 0;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view s) {
  char32_t c;
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = utf8::decode(s, begin, c);
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t n = decode_back(s, end, c);
    if (n == 0 || !is_unicode_space(c)) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

}  // namespace base
