#pragma once
// A temporary Maps folder with its own cache, and readers that show a map's rows as text.

#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/locked.hpp"
#include "map/commands.hpp"
#include "map/databases.hpp"
#include "map/store.hpp"
#include "datadir/paths.hpp"

namespace map::testing {

namespace fs = std::filesystem;

inline fs::path fresh_dir(const std::string& tag) {
  std::random_device seed;
  fs::path dir = fs::temp_directory_path() / ("brask-" + tag + "-" + std::to_string(seed()) + std::to_string(seed()));
  fs::create_directories(dir);
  return dir;
}

inline Place place_in(const fs::path& maps) {
  return Place{
      [maps](std::string_view key) -> base::Result<fs::path> { return maps / (datadir::slug(key) + ".db"); },
      [maps](std::string_view key) -> base::Result<fs::path> { return maps / datadir::slug(key); },
  };
}

// A command's answer, waited for: it comes from the import's thread when the command waited.
template <class Args, class Command>
base::Result<std::string> answer_of(Command command, base::Locked<Databases>& maps, const Place& place, Args args) {
  std::promise<base::Result<std::string>> promise;
  auto answer = promise.get_future();
  command(maps, place, std::move(args), [&promise](base::Result<std::string> out) { promise.set_value(std::move(out)); });
  return answer.get();
}

// The commands as the tests call them: each returns its answer.
inline base::Result<std::string> map_record(base::Locked<Databases>& maps, const Place& place, RecordArgs args) {
  return answer_of(&map::map_record, maps, place, std::move(args));
}
inline base::Result<std::string> map_forget(base::Locked<Databases>& maps, const Place& place, ForgetArgs args) {
  return answer_of(&map::map_forget, maps, place, std::move(args));
}
inline base::Result<std::string> map_relabel(base::Locked<Databases>& maps, const Place& place, RelabelArgs args) {
  return answer_of(&map::map_relabel, maps, place, std::move(args));
}
inline base::Result<std::string> map_area(base::Locked<Databases>& maps, const Place& place, AreaArgs args) {
  return answer_of(&map::map_area, maps, place, std::move(args));
}
inline base::Result<std::string> map_areas(base::Locked<Databases>& maps, const Place& place, std::string world) {
  return answer_of(&map::map_areas, maps, place, std::move(world));
}
inline base::Result<std::string> map_path(base::Locked<Databases>& maps, const Place& place, PathArgs args) {
  return answer_of(&map::map_path, maps, place, std::move(args));
}

// Rows of a query, each row's columns joined with "|".
inline std::vector<std::string> rows(sqlite3* db, const std::string& query) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << query;
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c) row += '|';
      const unsigned char* text = sqlite3_column_text(stmt, c);
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

inline void exec(sqlite3* db, const std::string& script) {
  char* message = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << (message ? message : "?") << " in " << script;
    sqlite3_free(message);
  }
}

constexpr const char* room_rows = "SELECT area||'/'||id||'@'||x||','||y||','||z FROM rooms ORDER BY area, id";
constexpr const char* edge_rows =
    "SELECT from_area||'/'||from_id||' '||dir||' '||to_area||'/'||to_id||"
    "CASE inferred WHEN 0 THEN '' ELSE ' assumed' END FROM edges ORDER BY 1";

class MapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fresh_dir("map");
    place = place_in(dir);
  }
  void TearDown() override {
    // Closed before the files go, outside the lock: an import's last commands take it.
    Databases closing;
    std::swap(closing, *maps.lock());
    closing = Databases();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The cached connection of a key, opening it as a command would, its older folder left alone.
  sqlite3* db(const std::string& key = "w") {
    auto guard = maps.lock();
    auto opening = open_cached(*guard, place, key, Legacy::leave);
    EXPECT_TRUE(opening.ok()) << (opening.ok() ? "" : opening.error());
    return opening.ok() && opening->entry ? opening->entry->connection.get() : nullptr;
  }

  fs::path dir;
  Place place;
  base::Locked<Databases> maps{"maps"};
};

}  // namespace map::testing
