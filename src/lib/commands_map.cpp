/*
 * Passes the page's map commands on to the map library, each with the shared state.maps and the
 * place of the data folder. Six of them return nothing and answer through a Later, which answering
 * wraps in the callback type the library takes. map_importing alone returns its Outcome directly.
 */
#include "lib/commands_map.hpp"

#include <utility>

#include "lib/state.hpp"
#include "map/commands.hpp"
#include "map/store.hpp"
#include "datadir/paths.hpp"

namespace lib::commands {

// Hands over the addresses of two datadir functions and no finished paths, so no folder is looked
// up here.
map::Place data_folder() { return {&datadir::map_db_path, &datadir::legacy_map_dir}; }

namespace {

// Takes over the Later, so the caller's own is spent afterwards. The lambda is not mutable, so
// Later must be callable when const.
map::Answer answering(Later later) {
  return [later = std::move(later)](Outcome outcome) { later(std::move(outcome)); };
}

}  // namespace

void map_record(Later answer, ConnState& state, std::string world, map::Room room, std::optional<std::string> prev_id,
                std::optional<std::string> prev_area, std::optional<std::string> dir,
                std::optional<std::vector<std::string>> exits) {
  map::map_record(state.maps, data_folder(),
                  {std::move(world), std::move(room), std::move(prev_id), std::move(prev_area), std::move(dir),
                   std::move(exits)},
                  answering(std::move(answer)));
}

void map_area(Later answer, ConnState& state, std::string world, std::string area) {
  map::map_area(state.maps, data_folder(), {std::move(world), std::move(area)}, answering(std::move(answer)));
}

void map_areas(Later answer, ConnState& state, std::string world) {
  map::map_areas(state.maps, data_folder(), std::move(world), answering(std::move(answer)));
}

void map_path(Later answer, ConnState& state, std::string world, std::string from_area, std::string from_id,
              std::string to_area, std::string to_id) {
  // These five are all strings, filled by position: an exchanged area and id would compile and ask
  // for a different route.
  map::map_path(state.maps, data_folder(),
                {std::move(world), std::move(from_area), std::move(from_id), std::move(to_area), std::move(to_id)},
                answering(std::move(answer)));
}

void map_forget(Later answer, ConnState& state, std::string world, std::string area, std::string room_id,
                std::string dir) {
  map::map_forget(state.maps, data_folder(), {std::move(world), std::move(area), std::move(room_id), std::move(dir)},
                  answering(std::move(answer)));
}

void map_relabel(Later answer, ConnState& state, std::string world, std::string area, std::string room_id,
                 std::string new_area) {
  map::map_relabel(state.maps, data_folder(),
                   {std::move(world), std::move(area), std::move(room_id), std::move(new_area)},
                   answering(std::move(answer)));
}

Outcome map_importing(ConnState& state, std::string world) {
  return map::map_importing(state.maps, data_folder(), world);
}

}  // namespace lib::commands
