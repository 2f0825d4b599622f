#include "lib/commands_map.hpp"

#include <utility>

#include "lib/state.hpp"
#include "map/commands.hpp"
#include "datadir/paths.hpp"

namespace lib::commands {

namespace {

// A key's map lies in the data folder's Maps folder, beside its older JSON folder.
map::Place data_folder() { return {&datadir::map_db_path, &datadir::legacy_map_dir}; }

}  // namespace

Outcome map_record(ConnState& state, std::string world, map::Room room, std::optional<std::string> prev_id,
                   std::optional<std::string> prev_area, std::optional<std::string> dir,
                   std::optional<std::vector<std::string>> exits) {
  return map::map_record(state.maps, data_folder(),
                         {std::move(world), std::move(room), std::move(prev_id), std::move(prev_area), std::move(dir),
                          std::move(exits)});
}

Outcome map_area(ConnState& state, std::string world, std::string area) {
  return map::map_area(state.maps, data_folder(), {std::move(world), std::move(area)});
}

Outcome map_areas(ConnState& state, std::string world) { return map::map_areas(state.maps, data_folder(), world); }

Outcome map_path(ConnState& state, std::string world, std::string from_area, std::string from_id, std::string to_area,
                 std::string to_id) {
  return map::map_path(state.maps, data_folder(),
                       {std::move(world), std::move(from_area), std::move(from_id), std::move(to_area), std::move(to_id)});
}

Outcome map_forget(ConnState& state, std::string world, std::string area, std::string room_id, std::string dir) {
  return map::map_forget(state.maps, data_folder(), {std::move(world), std::move(area), std::move(room_id), std::move(dir)});
}

Outcome map_relabel(ConnState& state, std::string world, std::string area, std::string room_id, std::string new_area) {
  return map::map_relabel(state.maps, data_folder(),
                          {std::move(world), std::move(area), std::move(room_id), std::move(new_area)});
}

}  // namespace lib::commands
