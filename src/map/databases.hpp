#pragma once
// The process-wide cache of open map databases, by map key. The application state holds one
// under the lock "maps"; every map command holds that lock from the lookup to its last
// statement, which is why the connections are opened without SQLite's own mutex. Imports of older
// map folders run beside it, each on its own connection and thread, without that lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/locked.hpp"
#include "db/sqlite.hpp"
#include "map/imports.hpp"
#include "map/map_file.hpp"

struct sqlite3;

namespace map {

// One open SQLite connection and the watchdog that bounds its statements, closed when it goes.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : watch_(std::move(other.watch_)), db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // Bounds every later statement for the connection's life.
  void watch(db::sql::Watchdog::Limits limits);
  db::sql::Watchdog* watchdog() const { return watch_.get(); }

 private:
  std::unique_ptr<db::sql::Watchdog> watch_;  // destroyed after the connection is closed
  sqlite3* db_ = nullptr;
};

class RouteGraph;  // every exit of one map file in memory (route.hpp)

class Databases {
 public:
  // One cached map: its connection and the database file it opened.
  struct Entry {
    Connection connection;
    MapFile file;
    std::uint64_t serial = 0;  // tells connections apart for the route cache's checks
  };

  Databases();
  Databases(Databases&&) noexcept;
  Databases& operator=(Databases&&) noexcept;
  ~Databases();

  Entry* find(std::string_view key);
  Entry& insert(std::string key, Connection connection, MapFile file);
  // Closes the key's connection; false when the key was not open.
  bool erase(std::string_view key);
  // Closes every connection on the file, whatever key opened it (keys can share a file name). Its
  // import must have ended first (`release_file`).
  std::size_t erase_file(const MapFile& file);
  std::size_t size() const { return entries_.size(); }
  Imports& imports() { return *imports_; }

  // The route cache of one database file, shared by every key that opens that file.
  std::unique_ptr<RouteGraph>& route_graph(const MapFile& file);
  // Every cached entry that has the file open.
  template <class F>
  void for_each_on(const MapFile& file, F&& visit) {
    for (auto& [key, entry] : entries_)
      if (entry.file == file) visit(entry);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::map<MapFile, std::unique_ptr<RouteGraph>> graphs_;
  std::uint64_t next_serial_ = 1;
  // Last, so its threads are stopped and joined before anything else here goes.
  std::unique_ptr<Imports> imports_;
};

// Closes and forgets the map of one key. Takes the lock itself; returns whether the key was open.
bool close_map(base::Locked<Databases>& maps, std::string_view key);

// How long a world's rename or delete waits for its map's import to stop, as quitting waits for a
// connection.
constexpr std::chrono::milliseconds import_stop_bound{5000};

// Before a map file moves or goes (its world renamed or deleted): stops its import, whose waiting
// commands are answered that it was stopped, waits up to `bound` for the import's thread, and only
// then closes every connection on the file. False when the import still runs after the bound: the
// file must then stay where it is. Takes "maps" itself, and must be called without it.
bool release_file(base::Locked<Databases>& maps, const MapFile& file,
                  std::chrono::milliseconds bound = import_stop_bound);

}  // namespace map
