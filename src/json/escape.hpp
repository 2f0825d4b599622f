#pragma once

#include <string>
#include <string_view>

namespace json {

// Appends text as a JSON string literal: quotes, backslashes and control characters escaped,
// everything else (UTF-8 included) copied as it is. Invalid UTF-8 becomes U+FFFD so that the
// output is always valid JSON.
void append_quoted(std::string& out, std::string_view text);

}  // namespace json
