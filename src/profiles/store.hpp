#pragma once
// The world store: one world file per name in the data folder's Profiles folder, named by the
// slug of the name. No cache and no index: every call reads or writes the files.
//
// Several threads read a world, change one part and save it (commands, the session loop's
// variable save and rule switch-off, timer retirement). A lock per file name keeps those
// read-modify-writes from undoing one another: `update` holds it across its read and its save,
// and `save` takes it too. Holding a WorldLock, take no Session lock and not "maps", and never a
// second WorldLock (two names can share a stripe).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "profiles/profile.hpp"
#include "profiles/world_ref.hpp"

namespace profiles {

// Held across a read and its save of one world file.
class WorldLock {
 public:
  explicit WorldLock(std::string_view name);
  const std::string& slug() const { return slug_; }

 private:
  std::string slug_;
  std::unique_lock<std::mutex> lock_;
};

// Reads and parses one world file: "{name} could not be read." when it is missing, unreadable
// or not UTF-8, "{name} is not valid: {reader message}" when it does not parse. The stored name
// may differ from the one asked for (" Cave " is found as "Cave").
base::Result<Profile> get(std::string_view name);

// A "*.json" file of the worlds folder that does not read as a world: its file name, the reader's
// text (with line and column where the JSON is at fault), and the name whose file it is, by which
// delete_profile removes it (none when no world name gives this file name).
struct Unreadable {
  std::string file;
  std::string error;
  std::optional<std::string> name;
};

// Every readable world, stably sorted by its Unicode lower-cased name compared byte for byte.
// Only regular files of at most 64 MiB are read (the size is checked before reading); anything
// else named "*.json", like a file that does not parse, is skipped with a warning, and one such
// file never fails the list. A folder that cannot be read or walked to its end fails with the
// system's text rather than answering a short list.
base::Result<std::vector<Profile>> list();
// The same, adding up the bytes of the files it read: about the size of the worlds' JSON, for
// a caller that writes them all out again and would reserve for it; `skipped`, when given, gets
// the files it could not read.
base::Result<std::vector<Profile>> list(std::size_t& text_bytes);
base::Result<std::vector<Profile>> list(std::size_t& text_bytes, std::vector<Unreadable>* skipped);
// The files the list skips, by file name.
base::Result<std::vector<Unreadable>> unreadable();

// Checks the name and host, sets schema 1 and writes the world's file. Refused, writing nothing,
// when the file holds a readable world of another name (two names with one slug), or when
// something is there that does not read as a world (unreadable_file_text).
base::Status save(Profile profile);
base::Status save(const WorldLock& held, Profile profile);

enum class Changed { no, yes };

// Reads the world, lets `change` edit it and saves it, all under the world's lock; Changed::no
// saves nothing. The read's failure text is returned unchanged and nothing is written.
base::Status update(std::string_view name, const std::function<Changed(Profile&)>& change);

// Which world stands under the held file name now (world_ref.hpp).
Incarnation incarnation(const WorldLock& held);

// The world's current record with a session's change, under the world's lock, only while the
// world is still the one `ref` names: same incarnation, same stored name. Otherwise nothing is
// written and the answer is `gone`, which a session's write-back drops without a word.
enum class Write { saved, unchanged, gone, failed };
struct WriteBack {
  Write outcome = Write::gone;
  std::string error;  // for `failed`
};
WriteBack update_as(const WorldRef& ref, const std::function<Changed(Profile&)>& change);

// The stored world with the top-level keys `keys` taken from `given` (the other keys of `given`
// are not looked at), saved under the world's lock. Fails with the read's text when the world
// cannot be read, and names a key no world has.
base::Status save_keys(Profile given, const std::vector<std::string>& keys);

// Removes the file that holds the world `name`: its own file, or else a file of another file
// name whose stored name is exactly `name` (copied in by hand). No such file counts as removed.
// A failure names the file.
base::Status remove(const WorldLock& held, std::string_view name);

// Removes Data/<slug(name)> unless keep_data and, unless keep_map, the map files and legacy map
// folder of map_key. Links are removed as links, never followed.
base::Status delete_world_data(std::string_view name, std::string_view map_key, bool keep_map,
                               bool keep_data = false);

// Writes a renamed world into the file of its old name `from`, when both names give one file
// name; refused, like save, when the file holds a readable world of a third name.
base::Status save_in_place_of(const WorldLock& held, Profile profile, std::string_view from);

// Moves the stored world `from` into the file of `profile`'s name, a different file name: the
// renamed record is written over the old file, then that file is renamed to its new name, so one
// file holds the world at every moment. Refused when anything stands at the new name. `step`,
// for tests, is told after the first step and may stop the move there, as a crash would.
enum class MoveStep { record_written };
base::Status move_world(std::string_view from, Profile profile, const std::function<bool(MoveStep)>& step = {});

// The refusal of a save whose file is there but does not read as a world, when one is: what a
// command checks before it touches anything else kept under the name (a login).
base::Status check_target(std::string_view name);
std::string unreadable_file_text(std::string_view file, std::string_view reason);

// The refusal of a name whose file name another world already has.
std::string shared_file_text(std::string_view name, std::string_view other);

// A world's map key: its link, or its name when unlinked.
inline const std::string& map_key(const Profile& profile) {
  return profile.link.empty() ? profile.name : profile.link;
}

}  // namespace profiles
