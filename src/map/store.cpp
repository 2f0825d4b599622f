#include "map/store.hpp"

#include <sqlite3.h>

#include <system_error>
#include <thread>

#include "db/sqlite.hpp"
#include "logs/log.hpp"
#include "map/legacy.hpp"
#include "map/route.hpp"

namespace map {

namespace fs = std::filesystem;

namespace {

constexpr const char* schema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA foreign_keys=ON;"
    // Every map statement commits on its own: with write-ahead logging a commit then waits for
    // no disk flush, and a crash of the machine (not of the program) can lose only the last few.
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS rooms ("
    "area TEXT NOT NULL DEFAULT '', id TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',"
    " environment TEXT NOT NULL DEFAULT '', desc TEXT NOT NULL DEFAULT '',"
    " x INTEGER NOT NULL DEFAULT 0, y INTEGER NOT NULL DEFAULT 0, z INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (area, id));"
    "CREATE TABLE IF NOT EXISTS edges ("
    "from_area TEXT NOT NULL, from_id TEXT NOT NULL, dir TEXT NOT NULL,"
    " to_area TEXT NOT NULL, to_id TEXT NOT NULL, inferred INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (from_area, from_id, dir, to_area, to_id));"
    "CREATE INDEX IF NOT EXISTS edges_from ON edges (from_area, from_id);";

// Files written before assumed exits existed lack the column; on a current file this fails,
// which is expected.
constexpr const char* upgrade = "ALTER TABLE edges ADD COLUMN inferred INTEGER NOT NULL DEFAULT 0";

constexpr int busy_timeout_ms = 500;

base::Result<std::int64_t> user_version(sqlite3* db) {
  db::sql::Statement read(db, "PRAGMA user_version");
  if (!read.step()) return base::err(read.failed() ? read.error() : std::string("no user_version"));
  return read.integer(0);
}

bool mark_imported(sqlite3* db) {
  db::sql::Statement mark(db, "PRAGMA user_version = " + std::to_string(legacy_imported_mark));
  return mark.run().ok();
}

// A name beside `folder` that is free: "<name><suffix>", then "<name><suffix>.1" and so on.
fs::path free_name(const fs::path& folder, const std::string& suffix) {
  fs::path base = folder;
  base += suffix;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(base, ec))) return base;
  for (int n = 1;; ++n) {
    fs::path next = base;
    next += ".";
    next += std::to_string(n);
    if (!fs::exists(fs::symlink_status(next, ec))) return next;
  }
}

// Moves the legacy files that could not be read aside, so removing the folder loses nothing.
// Returns false when one of them could not be moved.
bool keep_unreadable(const fs::path& folder, const std::vector<fs::path>& unreadable) {
  if (unreadable.empty()) return true;
  std::error_code ec;
  fs::path aside = folder;
  aside += ".unreadable";
  fs::create_directories(aside, ec);
  if (ec || !fs::is_directory(aside, ec)) return false;
  std::size_t moved = 0;
  for (const fs::path& file : unreadable) {
    fs::rename(file, free_name(aside / file.filename(), ""), ec);
    if (!ec) ++moved;
  }
  if (moved == 0) fs::remove(aside, ec);  // only when empty
  if (moved > 0)
    logs::warn("brask::map", "kept unreadable files of a previous-format map aside",
               {logs::display("file", aside.string()), {"files", moved}});
  return moved == unreadable.size();
}

// After a successful import the folder must never be imported over newer data again: remove
// it, else rename it, else mark the file.
void retire_legacy(sqlite3* db, const fs::path& folder, const std::vector<fs::path>& unreadable) {
  std::error_code ec;
  if (keep_unreadable(folder, unreadable)) {
    fs::remove_all(folder, ec);
    if (!ec) return;
  }
  fs::rename(folder, free_name(folder, ".imported"), ec);
  if (!ec) return;
  mark_imported(db);
}

// The file as the player finds it in the data folder: "Maps/<name>.db".
std::string shown_name(const fs::path& path) { return (path.parent_path().filename() / path.filename()).string(); }

// Whether the file's own schema carries a trigger or a view. A file that cannot be read says no
// here and fails on its first real statement instead.
bool holds_code(sqlite3* db) {
  db::sql::Statement find(db, "SELECT 1 FROM main.sqlite_schema WHERE type IN ('trigger', 'view') LIMIT 1");
  return find.step();
}

// How long an import waits for another program's write to the file (a second Brask on the same data
// folder, a database tool): it runs in the background, so it can wait longer than a command.
constexpr std::chrono::milliseconds import_lock_wait{30'000};
constexpr std::chrono::milliseconds import_lock_poll{10};

int wait_for_the_lock(void* stop, int tries) {
  if (static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed)) return 0;
  if (tries * import_lock_poll >= import_lock_wait) return 0;
  std::this_thread::sleep_for(import_lock_poll);
  return 1;
}

// The route cache follows the exits through the log of every connection that commands use.
enum class ExitLog { keep, none };
// Only a command makes a map file: an import that finds none opens nothing.
enum class Create { yes, no };

base::Result<Connection> open_file(const fs::path& path, db::sql::Watchdog::Limits limits, ExitLog log,
                                   Create create = Create::yes) {
  if (create == Create::yes && path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return base::err("could not create the map folder: " + ec.message());
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | (create == Create::yes ? SQLITE_OPEN_CREATE : 0) |
                               SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return base::err("could not open the map: " + db::sql::error_text(raw));
  db::sql::harden(raw);
  connection.watch(limits);
  if (holds_code(raw)) {
    // Closing would fold a write-ahead log left in the file's name into the file itself.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return base::err("This map file holds code of its own and was not opened: " + shown_name(path) + ".");
  }
  if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return base::err("could not prepare the map: " + db::sql::error_text(raw));
  sqlite3_exec(raw, upgrade, nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  if (log == ExitLog::keep)
    if (auto logged = log_exit_changes(raw); !logged) return base::err("could not prepare the map: " + logged.error());
  return connection;
}

}  // namespace

base::Result<Connection> open(const fs::path& path, db::sql::Watchdog::Limits limits) {
  return open_file(path, limits, ExitLog::keep);
}

base::Result<MapFile> map_file(const Place& place, std::string_view world) {
  auto path = place.db_path(world);
  if (!path) return base::err(path.take_error());
  return MapFile::of(*path);
}

base::Status import_legacy(const fs::path& db_path, const fs::path& folder, const std::atomic<bool>& stop,
                           std::atomic<std::size_t>& rooms,
                           const StepHook& step) {
  if (step) step(ImportStep::opening, stop);
  if (stop.load()) return base::err(import_stopped_text);
  // No time bound: this runs on its own thread, and a stop interrupts it. Its connection is never a
  // command's, so the route cache sees its writes as another connection's and reads the file again.
  auto connection = open_file(db_path, {std::chrono::milliseconds{0}, &stop}, ExitLog::none, Create::no);
  if (!connection) return base::err(connection.take_error());
  sqlite3* db = connection->get();
  sqlite3_busy_handler(db, &wait_for_the_lock, const_cast<std::atomic<bool>*>(&stop));
  auto version = user_version(db);
  if (!version) return base::err(version.take_error());
  if (*version == legacy_imported_mark) return {};
  auto imported = migrate_json(db, folder, {&rooms, &stop, &step});
  if (!imported) return base::err(imported.take_error());
  // Files it passed over that are gone now were not unreadable: the folder changed under it (moved
  // or emptied by someone else), and marking the file would lose what is left for good.
  std::error_code ec;
  bool changed = !fs::is_directory(fs::symlink_status(folder, ec));
  for (const fs::path& file : imported->unreadable)
    if (!fs::exists(fs::symlink_status(file, ec))) changed = true;
  if (changed) return base::err(legacy_changed_text);
  retire_legacy(db, folder, imported->unreadable);
  logs::info("brask::map", "migrated a map from the previous format", {{"rooms", imported->rooms}});
  return {};
}

base::Result<Opening> open_cached(Databases& maps, const Place& place, std::string_view world, Legacy legacy) {
  if (Databases::Entry* entry = maps.find(world)) return Opening{entry, {}, {}};
  auto file = map_file(place, world);
  if (!file) return base::err(file.take_error());
  auto connection = open(file->path());
  if (!connection) return base::err(connection.take_error());
  sqlite3* db = connection->get();

  auto folder = place.legacy_dir(world);
  std::error_code ec;
  if (legacy == Legacy::import && folder && fs::is_directory(fs::symlink_status(*folder, ec))) {
    auto version = user_version(db);
    if (!version) return base::err(version.take_error());
    if (*version != legacy_imported_mark) return Opening{nullptr, std::move(*file), *folder};
  }
  return Opening{&maps.insert(std::string(world), std::move(connection.value()), std::move(*file)), {}, {}};
}

}  // namespace map
