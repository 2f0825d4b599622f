#pragma once

#include <string_view>

namespace catalog {

// The built-in game list as stored in the program: a JSON array in the catalogue format.
std::string_view builtin_text();

}  // namespace catalog
