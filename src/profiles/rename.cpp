/*
 * Renames a stored world and moves what is filed under its name. check_rename settles the two
 * names and refuses conflicts; rename repeats that check, stores the record under its new name,
 * then moves the script data, the transcripts and, for an unlinked world, the map. Failures up to
 * the stored record are returned, while trouble with the later moves is only logged, since the
 * world already has its new name by then.
 */
#include "profiles/rename.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/space.hpp"
#include "base/utf8.hpp"
#include "datadir/paths.hpp"
#include "logs/log.hpp"
#include "profiles/store.hpp"

namespace profiles {

namespace fs = std::filesystem;

namespace {

// What is filed under the old name moves to the new one only where nothing is yet: a folder left
// by an earlier world of the new name is never merged into or replaced.
void move_if_free(const base::Result<fs::path>& from, const base::Result<fs::path>& to) {
  // A path that could not be made, or two names leading to the same path, leaves nothing to move.
  if (!from || !to || *from == *to) return;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*from, ec))) return;
  if (fs::exists(fs::symlink_status(*to, ec))) {
    logs::warn("brask::profiles", "kept a renamed world's file under its old name: the new place is taken",
               {logs::display("path", base::utf8::lossy(from->filename().string()))});
    return;
  }
  fs::rename(*from, *to, ec);
  if (ec)
    logs::warn("brask::profiles", "could not move a renamed world's file",
               {logs::display("path", base::utf8::lossy(from->filename().string())), logs::display("error", ec.message())});
}

// The suffix is added to the whole file name, so a path ending in ".db" becomes one ending in
// ".db-wal".
base::Result<fs::path> sibling(const base::Result<fs::path>& path, std::string_view suffix) {
  if (!path) return base::err(std::string(path.error()));
  return fs::path(path->string() + std::string(suffix));
}

void move_map(const std::string& from_key, const std::string& to_key) {
  const auto from_db = datadir::map_db_path(from_key);
  const auto to_db = datadir::map_db_path(to_key);
  // The empty suffix is the database itself; the other two are SQLite's write-ahead log and
  // shared-memory files, which belong to it by name.
  for (const char* suffix : {"", "-wal", "-shm"}) move_if_free(sibling(from_db, suffix), sibling(to_db, suffix));
  move_if_free(datadir::legacy_map_dir(from_key), datadir::legacy_map_dir(to_key));
}

}  // namespace

base::Result<RenameNames> check_rename(std::string_view from, const Profile& profile) {
  auto old = get(from);
  if (!old) return base::err(old.take_error());
  RenameNames names{old->name, std::string(base::trim_space(profile.name))};
  // An unchanged name returns before the blank checks; rename then calls save, which makes them
  // itself.
  if (names.to == names.from) return names;
  if (base::is_blank(names.to)) return base::err("A profile needs a name.");
  if (base::is_blank(profile.host)) return base::err("A profile needs a host.");
  // A world of the new name lives in the new name's file; so does one that shares its file name.
  if (auto other = get(names.to); other && other->name != names.from) {
    if (other->name == names.to)
      return base::err("A world called \"" + names.to + "\" already exists. Give this one another name.");
    return base::err(shared_file_text(names.to, other->name));
  }
  // get fails alike for a missing and an unreadable file, so the target is asked again: a missing
  // one is free, an unreadable one is refused.
  if (datadir::slug(names.to) != datadir::slug(names.from))
    if (auto free = check_target(names.to); !free) return base::err(free.take_error());
  return names;
}

base::Status rename(std::string_view from, Profile profile,
                    const std::function<bool(const std::string& map_key)>& close_map, const RenameHook& step) {
  // The caller may have checked earlier and done other work since, so the stored state is checked
  // again.
  auto checked = check_rename(from, profile);
  if (!checked) return base::err(checked.take_error());
  const std::string old_name = checked->from;
  const std::string new_name = checked->to;
  profile.name = new_name;
  if (new_name == old_name) return save(std::move(profile));
  auto old = get(old_name);
  if (!old) return base::err(old.take_error());
  // The map is filed under the world's name only while there is no link, so it moves only if
  // neither the old nor the new record has one.
  const bool unlinked = profile.link.empty() && old->link.empty();
  const auto go_on = [&](RenameStep at) { return !step || step(at); };
  if (datadir::slug(old_name) == datadir::slug(new_name)) {
    // move_world panics when both names give one file, so this case rewrites the file in place.
    // The lock ends with this block, before the folders move.
    const WorldLock held(old_name);
    if (auto written = save_in_place_of(held, std::move(profile), old_name); !written) return written;
  } else {
    // The world's one file is rewritten, then renamed: a crash at any point leaves one world.
    bool stopped = false;
    // move_world also reports success when the hook stops it, so `stopped` is what tells the two
    // outcomes apart.
    auto moved = move_world(old_name, std::move(profile), [&](MoveStep) {
      stopped = !go_on(RenameStep::record_written);
      return !stopped;
    });
    if (!moved) return moved;
    if (stopped || !go_on(RenameStep::file_moved)) return {};
  }

  move_if_free(datadir::data_dir(old_name), datadir::data_dir(new_name));
  if (!go_on(RenameStep::data_moved)) return {};
  move_if_free(datadir::transcript_dir(old_name), datadir::transcript_dir(new_name));
  if (!go_on(RenameStep::transcripts_moved)) return {};
  if (unlinked) {
    // For an unlinked world the old name is the map key. The files move only once the map is
    // closed, as they belong to an open database until then.
    if (close_map(old_name))
      move_map(old_name, new_name);
    else
      logs::warn("brask::profiles", "kept a renamed world's map under its old name: it could not be closed",
                 {logs::display("world", base::utf8::lossy(old_name))});
  }
  return {};
}

}  // namespace profiles
