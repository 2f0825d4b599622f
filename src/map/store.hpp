#pragma once
// Opening a world's map: the file and its schema, the cache of open maps, and the one-time
// import of the older JSON map that runs on the first open in a process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "map/databases.hpp"

namespace map {

// Where a map key's files lie: its database file and its older JSON folder. Each fails with
// the data folder's error text.
struct Place {
  std::function<base::Result<std::filesystem::path>(std::string_view key)> db_path;
  std::function<base::Result<std::filesystem::path>(std::string_view key)> legacy_dir;
};


// Marks a map file whose legacy folder was imported but could be neither removed nor renamed,
// so it is never imported into again.
constexpr std::int64_t legacy_imported_mark = 1;

// Opens or creates the map database at a path, schema brought up to date.
base::Result<Connection> open(const std::filesystem::path& path);

// The open map handed to a command body.
struct Map {
  sqlite3* db;
  Databases& all;
  Databases::Entry& entry;
};

// The cached entry of a key, opening the file and importing its legacy folder on first use.
base::Result<Databases::Entry*> open_cached(Databases& maps, const Place& place, std::string_view world);

// Runs a command body with the key's open map, holding the maps lock throughout.
template <class Body>
auto with_map(base::Locked<Databases>& maps, const Place& place, std::string_view world, Body&& body)
    -> decltype(body(std::declval<Map&>())) {
  auto guard = maps.lock();
  auto entry = open_cached(*guard, place, world);
  if (!entry) return base::err(entry.take_error());
  Map map{(*entry)->connection.get(), *guard, **entry};
  return body(map);
}

}  // namespace map
