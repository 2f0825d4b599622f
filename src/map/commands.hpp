#pragma once
// The six map commands: each runs under the maps lock on the world's open map and answers
// with its compact JSON result, or the error text the page receives.

#include <optional>
#include <string>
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

// A JSON string: the area the room is stored under.
base::Result<std::string> map_record(base::Locked<Databases>& maps, const Place& place, const RecordArgs& args);
// A JSON number: the exits deleted.
base::Result<std::string> map_forget(base::Locked<Databases>& maps, const Place& place, const ForgetArgs& args);
// A JSON number: the rooms moved.
base::Result<std::string> map_relabel(base::Locked<Databases>& maps, const Place& place, const RelabelArgs& args);
// The area's Graph.
base::Result<std::string> map_area(base::Locked<Databases>& maps, const Place& place, const AreaArgs& args);
// A JSON array of area names.
base::Result<std::string> map_areas(base::Locked<Databases>& maps, const Place& place, const std::string& world);
// A JSON array of steps, or null when no route of at most 500 steps exists.
base::Result<std::string> map_path(base::Locked<Databases>& maps, const Place& place, const PathArgs& args);

}  // namespace map
