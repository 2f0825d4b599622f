#pragma once
// The mapper: recording rooms, area queries, edits and routes. Each holds the lock "maps".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "map/room_json.hpp"

namespace map {
struct Place;
}

namespace lib::commands {

// A key's map lies in the data folder's Maps folder, beside its older JSON folder.
map::Place data_folder();

// They wait while the world's old map is imported, and answer from the import's thread.
void map_record(Later, ConnState&, std::string world, map::Room room, std::optional<std::string> prev_id, std::optional<std::string> prev_area, std::optional<std::string> dir, std::optional<std::vector<std::string>> exits);
void map_area(Later, ConnState&, std::string world, std::string area);
void map_areas(Later, ConnState&, std::string world);
void map_path(Later, ConnState&, std::string world, std::string from_area, std::string from_id, std::string to_area, std::string to_id);
void map_forget(Later, ConnState&, std::string world, std::string area, std::string room_id, std::string dir);
void map_relabel(Later, ConnState&, std::string world, std::string area, std::string room_id, std::string new_area);
// How far the world's old map is imported: a number of rooms, or null. Never waits.
Outcome map_importing(ConnState&, std::string world);

}  // namespace lib::commands
