#pragma once
// The map commands: each runs under the maps lock on the world's open map and answers with its
// compact JSON result, or the error text the page receives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "map/databases.hpp"
#include "map/records.hpp"
#include "map/store.hpp"

namespace map {

struct RecordArgs {
  std::string world;
  Room room;
  std::optional<std::string> prev_id;
  std::optional<std::string> prev_area;  // null counts as the empty area
  std::optional<std::string> dir;
  std::optional<std::vector<std::string>> exits;  // null counts as none
};

struct ForgetArgs {
  std::string world, area, room_id, dir;
};

struct RelabelArgs {
  std::string world, area, room_id, new_area;
};

struct AreaArgs {
  std::string world, area;
};

struct PathArgs {
  std::string world, from_area, from_id, to_area, to_id;
};

// Each answers once, on the calling thread, or on the thread of the key's import when the command
// waited for it.
// A JSON string: the area the room is stored under.
void map_record(base::Locked<Databases>& maps, Place place, RecordArgs args, Answer answer);
// A JSON number: the exits deleted.
void map_forget(base::Locked<Databases>& maps, Place place, ForgetArgs args, Answer answer);
// A JSON number: the rooms moved.
void map_relabel(base::Locked<Databases>& maps, Place place, RelabelArgs args, Answer answer);
// The area's Graph.
void map_area(base::Locked<Databases>& maps, Place place, AreaArgs args, Answer answer);
// A JSON array of area names.
void map_areas(base::Locked<Databases>& maps, Place place, std::string world, Answer answer);
// A JSON array of steps, or null when no route of at most 500 steps exists.
void map_path(base::Locked<Databases>& maps, Place place, PathArgs args, Answer answer);
// A JSON number: the rooms the key's running import has written so far; null when none runs.
// Never waits.
base::Result<std::string> map_importing(base::Locked<Databases>& maps, const Place& place, std::string_view world);

}  // namespace map
