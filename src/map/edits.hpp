#pragma once
// Changing a stored map after the fact.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

struct sqlite3;

namespace map {

// Deletes the assumed exit of a room in one direction; walked exits are never removed.
// Returns the number of exits deleted.
base::Result<std::uint64_t> forget(sqlite3* db, std::string_view area, std::string_view room_id, std::string_view dir);

// Moves the room and every room reachable from it inside its area to a new area, with their
// exits, all or nothing. Returns the number of rooms in the group (0 when nothing was asked).
base::Result<std::uint64_t> relabel(sqlite3* db, std::string_view area, std::string_view room_id,
                                    std::string_view new_area);

}  // namespace map
