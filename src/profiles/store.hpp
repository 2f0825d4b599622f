#pragma once
// The world store: one world file per name in the data folder's Profiles folder.

#include <string_view>

#include "base/result.hpp"
#include "profiles/profile.hpp"

namespace profiles {

// Reads and parses one world file: "{name} could not be read." when it is missing, unreadable
// or not UTF-8, "{name} is not valid: {reader message}" when it does not parse.
base::Result<Profile> get(std::string_view name);

}  // namespace profiles
