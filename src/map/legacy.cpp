/*
 * Reads a folder of JSON area files into the rooms and edges tables. migrate_json lists and sorts
 * the files, then takes each through read_whole, a UTF-8 check, read_area_file and store_whole
 * before it opens the next, so one area is held in memory at a time. A file that cannot be read or
 * parsed is set aside and the import goes on, while a database error or a vanished file ends it.
 * Files committed earlier stay in the database either way.
 */
#include "map/legacy.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "json/codec.hpp"
#include "map/room_json.hpp"
#include "db/sqlite.hpp"

// This description and the next must stand before read_area_file, whose from_text call
// instantiates them. They sit outside namespace map because a specialization of a json template
// cannot be declared in there.
template <>
struct json::Describe<map::LegacyEdge> {
  static constexpr std::string_view expecting = "struct LegacyEdge";
  static constexpr auto fields = std::tuple{
      json::required("from", &map::LegacyEdge::from),
      json::required("to", &map::LegacyEdge::to),
      json::required("dir", &map::LegacyEdge::dir),
      json::field("toArea", &map::LegacyEdge::to_area),
  };
};

template <>
struct json::Describe<map::AreaFile> {
  static constexpr std::string_view expecting = "struct AreaFile";
  static constexpr auto fields = std::tuple{
      json::field("area", &map::AreaFile::area),
      json::field("rooms", &map::AreaFile::rooms),
      json::field("edges", &map::AreaFile::edges),
  };
};

namespace map {

namespace fs = std::filesystem;

base::Result<AreaFile> read_area_file(std::string_view text) { return json::from_text<AreaFile>(text); }

namespace {

bool is_json_file(const fs::path& path) {
  // "json" exactly: case counts, and a bare ".json" has no extension.
  return path.extension() == ".json";
}

// One area of the older form is a few megabytes at most; anything larger is not such a file.
constexpr std::size_t max_area_file_bytes = 256 << 20;

// Drops the reason for a failed read; migrate_json looks at the path itself to decide what the
// failure means.
std::optional<std::string> read_whole(const fs::path& path) {
  auto bytes = base::read_bounded(path, max_area_file_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Needs a transaction opened by the caller. It stops at the first failing row and leaves the
// undoing to store_whole.
base::Status store(sqlite3* db, const AreaFile& file, const Progress& progress) {
  db::sql::Statement insert_room(db,
                             "INSERT OR REPLACE INTO rooms (area, id, name, environment, desc, x, y, z) "
                             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  for (const auto& [key, room] : file.rooms) {
    insert_room.reset();
    // A room's own area wins over the file's: in a file for "a", a room with an empty area is
    // stored under "a", one with "b" under "b".
    insert_room.bind(1, room.area.empty() ? file.area : room.area)
        .bind(2, room.id)
        .bind(3, room.name)
        .bind(4, room.environment)
        .bind(5, room.desc)
        .bind(6, room.x)
        .bind(7, room.y)
        .bind(8, room.z);
    if (auto done = insert_room.run(); !done) return done;
    // Counted before the commit and not taken back on a rollback, so this is a progress figure,
    // not a count of stored rows. Relaxed order is enough because no other data depends on it.
    if (progress.rooms) progress.rooms->fetch_add(1, std::memory_order_relaxed);
  }
  // Unlike a room, which replaces the row it clashes with, an exit that clashes with a stored one
  // is ignored and the stored row stays as it was.
  db::sql::Statement insert_edge(db,
                             "INSERT OR IGNORE INTO edges (from_area, from_id, dir, to_area, to_id) "
                             "VALUES (?1,?2,?3,?4,?5)");
  for (const LegacyEdge& edge : file.edges) {
    insert_edge.reset();
    // Only an absent toArea falls back to the file's area; an empty string is stored as given.
    insert_edge.bind(1, file.area).bind(2, edge.from).bind(3, edge.dir).bind(4, edge.to_area.value_or(file.area)).bind(5, edge.to);
    if (auto done = insert_edge.run(); !done) return done;
  }
  return {};
}

// One area file's rows, all or none: one commit instead of one per row, and a file that fails part
// way leaves nothing half written.
base::Status store_whole(sqlite3* db, const AreaFile& file, const Progress& progress) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here, before any row is
  // written and with nothing to roll back.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return base::err(db::sql::error_text(db));
  auto stored = store(db, file, progress);
  // The error text is read before the ROLLBACK below, which would replace the connection's last
  // message.
  if (stored && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    stored = base::err(db::sql::error_text(db));
  if (!stored) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return stored;
}

}  // namespace

// A folder that cannot be opened counts as nothing to import: the result is a success with zero
// rooms. With three files of 10, broken and 5 rooms, the result is 15 rooms and one unreadable
// path.
base::Result<Import> migrate_json(sqlite3* db, const fs::path& folder, Progress progress) {
  Import import;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return import;
  // Name order, so that two runs over the same folder write the same rows in the same order.
  std::vector<fs::path> paths;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_json_file(it->path())) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    // Checked between files, so a stop seen here never cuts a transaction short. The text is the
    // one SQLite gives for an interrupted statement.
    if (progress.stop && progress.stop->load(std::memory_order_relaxed)) return base::err("interrupted");
    auto text = read_whole(path);
    if (!text || !base::utf8::valid(*text)) {
      // Sorts out why there is no usable text: a path that is gone ends the import, a directory
      // named like an area file is skipped silently, and anything else is listed as unreadable.
      // symlink_status does not follow links, so a dangling link is unreadable rather than gone.
      const auto status = fs::symlink_status(path, ec);
      if (!fs::exists(status)) return base::err(legacy_changed_text);
      if (!fs::is_directory(status)) import.unreadable.push_back(path);
      continue;
    }
    auto file = read_area_file(*text);
    if (!file) {
      import.unreadable.push_back(path);
      continue;
    }
    import.rooms += file->rooms.size();
    if (auto stored = store_whole(db, *file, progress); !stored) return base::err(stored.take_error());
    // Runs after the file's commit, so the hook finds its rows stored. It is passed the stop flag
    // by reference and is therefore called only when there is one.
    if (progress.step && *progress.step && progress.stop) (*progress.step)(ImportStep::area_written, *progress.stop);
  }
  return import;
}

}  // namespace map
