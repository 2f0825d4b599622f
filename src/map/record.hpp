#pragma once
// Recording the room the player has just entered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "map/records.hpp"

struct sqlite3;

namespace map {

struct Delta {
  std::int64_t dx = 0, dy = 0, dz = 0;  // y grows southward
};

// The grid step of a short direction word ("n", "se", "u", ...); (0, 0, 0) for any other word.
Delta step_of(std::string_view dir);
// The opposite short direction; none for a word outside the table.
std::optional<std::string_view> reverse(std::string_view dir);

// Two's complement addition that wraps instead of overflowing.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b);

struct Visit {
  Room room;                          // its coordinates are ignored
  std::optional<std::string> prev_id;  // the room the player came from
  std::string prev_area;              // that room's area
  std::optional<std::string> dir;      // the direction walked, when known
  std::vector<std::string> exits;      // the new room's exits
};

// Stores or refreshes the room, places a new one beside the room it was reached from, stores
// the walked exit and assumes the way back. Returns the area the room is stored under.
base::Result<std::string> record(sqlite3* db, const Visit& visit);

}  // namespace map
