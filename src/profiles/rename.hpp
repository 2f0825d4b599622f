#pragma once
// Renaming a stored world. Everything kept for a world is filed under its name (its file, its
// login, its script data, its transcripts and, while it has no link, its map), so a rename moves
// each of them; deleting the old world would destroy them instead. The login lives in the
// keychain, which answers later: the caller moves it between the check and the rename.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "profiles/profile.hpp"

namespace profiles {

// The stored name and the new one, trimmed; equal when the name does not change.
struct RenameNames {
  std::string from;
  std::string to;
};

// Refused when `from` cannot be read, the record lacks a name or host, or another world has the
// new name or its file name.
base::Result<RenameNames> check_rename(std::string_view from, const Profile& profile);

// The steps of a rename, for a test that stops one there as a crash would.
enum class RenameStep { record_written, file_moved, data_moved, transcripts_moved };
using RenameHook = std::function<bool(RenameStep)>;

// Stores `profile` (its name trimmed) as the world that was called `from`, after the same checks.
// The renamed record is written over the old file, which is then renamed to the new file name
// (one file holds the world at every moment); then the script-data and transcript folders and (for
// an unlinked world, once `close_map` with the old key says its map is closed, its import stopped
// and waited for) the map files move, each only onto a free place; a map that could not be closed
// stays. `step` is told after each step and stops the rename when it answers false.
base::Status rename(std::string_view from, Profile profile,
                    const std::function<bool(const std::string& map_key)>& close_map, const RenameHook& step = {});

}  // namespace profiles
