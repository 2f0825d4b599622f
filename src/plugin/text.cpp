/*
 * Checks, repairs and lower-cases UTF-8 text for the plugin code.
 */
#include "plugin/text.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace plugin {

bool valid_utf8(std::string_view s) { return base::utf8::valid(s); }

std::string make_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t c;
  for (std::size_t i = 0; i < s.size();) {
    auto n = base::utf8::decode(s, i, c);
    // Only one byte is skipped, so the scan moves on and can pick up a valid character right
    // after; the bad byte becomes U+FFFD.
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
  // The root locale keeps the result the same under any user language; Turkish rules, for one,
  // would lower "I" differently.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace plugin
