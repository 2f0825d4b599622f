#pragma once
// Text rules shared by the plugin and catalogue readers: UTF-8 validity, lower-casing.

#include <string>
#include <string_view>

namespace plugin {

bool valid_utf8(std::string_view s);

// Full Unicode lower-casing (not only ASCII), as names are compared and turned into ids.
std::string lower_case(std::string_view text);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string make_valid_utf8(std::string_view s);

}  // namespace plugin
