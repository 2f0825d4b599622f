/*
 * Validates, repairs, decodes and cuts UTF-8 held in memory. Validation, decoding and repair all
 * go through maximal_subpart, so they agree on where a sequence ends. Counting and cutting only
 * tell continuation bytes from the rest. A position passed in must lie inside the text, since its
 * first byte is read without a check.
 */
#include "base/utf8.hpp"

namespace base::utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The number of bytes from text[i] that belong to one malformed sequence: a lead byte and the
// continuation bytes that were still acceptable when the sequence broke off.
std::size_t maximal_subpart(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t need;
  // Only the second byte has a narrower range: after E0 and F0 it shuts out overlong forms, after
  // ED surrogates, and after F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, or a byte that can start no sequence (C0, C1, F5 and up), stands
    // alone.
    return 1;
  }
  // `k` already counts the lead byte. For E2 82 41 it accepts 82, stops at 41 and returns 2; the
  // end of the text stops it in the same way.
  std::size_t k = 1;
  for (; k <= need && i + k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
  }
  return k;
}

}  // namespace

std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  const std::size_t n = maximal_subpart(text, i);
  // A lone byte from 80 to C1 gets 2 here but measures 1, so it comes out as malformed.
  const std::size_t want = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  return n == want ? n : 0;
}

void append_lossy(std::string& out, std::string_view text) {
  std::size_t i = 0;
  // Start of the good bytes not yet copied, so that they go out in runs. For 'a' FF 'b', 'a' and
  // the replacement are appended at FF, this becomes 2, and the last append adds 'b'.
  std::size_t clean_from = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(text, i);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(text.substr(clean_from, i - clean_from));
    out.append(replacement);
    i += maximal_subpart(text, i);
    clean_from = i;
  }
  out.append(text.substr(clean_from));
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lossy(out, text);
  return out;
}

bool valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  const std::size_t n = sequence_length(text, i);
  if (n == 0) return 0;
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The lead byte gives its low bits and each further byte six more: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  out = cp;
  return n;
}

std::size_t count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += !continuation(static_cast<unsigned char>(c));
  return n;
}

std::string_view first(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(static_cast<unsigned char>(text[i]))) continue;
    // Tested before counting, so the cut falls where character n+1 starts and character n keeps
    // all its bytes.
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string_view last(std::string_view text, std::size_t n) {
  // Without this, `seen` would never equal 0 and the whole text would be returned.
  if (n == 0) return text.substr(text.size());
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (continuation(static_cast<unsigned char>(text[i - 1]))) continue;
    if (++seen == n) return text.substr(i - 1);
  }
  return text;
}

}  // namespace base::utf8
