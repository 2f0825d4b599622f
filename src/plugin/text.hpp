#pragma once
// Text rules shared by the plugin and catalogue readers: UTF-8 validity, Unicode white space.

#include <string>
#include <string_view>

namespace plugin {

bool valid_utf8(std::string_view s);

// Unicode White_Space, the set a trimmed or "blank" text is measured against.
bool is_unicode_space(char32_t c);

// Cuts Unicode white space from both ends; invalid UTF-8 counts as text, not space.
std::string_view trim_space(std::string_view s);

// Empty or made only of white space.
inline bool is_blank(std::string_view s) { return trim_space(s).empty(); }

// Full Unicode lower-casing (not only ASCII), as names are compared and turned into ids.
std::string lower_case(std::string_view text);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string make_valid_utf8(std::string_view s);

}  // namespace plugin
