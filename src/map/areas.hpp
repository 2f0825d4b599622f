#pragma once
// The read-only queries behind drawing a map.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "map/records.hpp"

struct sqlite3;

namespace map {

// Every area that a room carries, in byte order.
base::Result<std::vector<std::string>> areas(sqlite3* db);

// The rooms of one area and the exits that leave them, exits in key order.
base::Result<Graph> area_graph(sqlite3* db, std::string_view area);

}  // namespace map
