#pragma once
// Renaming a stored world. Everything kept for a world is filed under its name (its file, its
// login, its script data, its transcripts and, while it has no link, its map), so a rename moves
// each of them; deleting the old world would destroy them instead.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "profiles/profile.hpp"

namespace profiles {

// Stores `profile` (its name trimmed) as the world that was called `from`. Refused, changing
// nothing, when `from` cannot be read, the record lacks a name or host, or another world has the
// new name or its file name. The login moves first, and a failure to store it under the new name
// refuses the rename with the keychain's text. Then the new file is written, the script-data and
// transcript folders and (for an unlinked world, after `close_map` with the old key) the map files
// move, each only onto a free place, and the old file goes unless both names give one file name.
base::Status rename(std::string_view from, Profile profile,
                    const std::function<void(const std::string& map_key)>& close_map);

}  // namespace profiles
