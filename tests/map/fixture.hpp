#pragma once
// A temporary Maps folder with its own cache, and readers that show a map's rows as text.

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/locked.hpp"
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
    *maps.lock() = Databases();  // close before removing the files
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The cached connection of a key, opening it as a command would.
  sqlite3* db(const std::string& key = "w") {
    auto guard = maps.lock();
    auto entry = open_cached(*guard, place, key);
    EXPECT_TRUE(entry.ok()) << (entry.ok() ? "" : entry.error());
    return entry.ok() ? (*entry)->connection.get() : nullptr;
  }

  fs::path dir;
  Place place;
  base::Locked<Databases> maps{"maps"};
};

}  // namespace map::testing
