#pragma once
// Unicode White_Space: what "trimmed" and "blank" mean for every name and text the user gives.

#include <string_view>

namespace base {

bool is_unicode_space(char32_t c);

// Cuts Unicode white space from both ends; invalid UTF-8 counts as text, not space.
std::string_view trim_space(std::string_view s);

// Empty or made only of white space.
inline bool is_blank(std::string_view s) { return trim_space(s).empty(); }

}  // namespace base
