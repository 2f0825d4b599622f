#pragma once
// The mapper: recording rooms, area queries, edits and routes. Each holds the lock "maps".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "map/room_json.hpp"

namespace lib::commands {

Outcome map_record(ConnState&, std::string world, map::Room room, std::optional<std::string> prev_id, std::optional<std::string> prev_area, std::optional<std::string> dir, std::optional<std::vector<std::string>> exits);
Outcome map_area(ConnState&, std::string world, std::string area);
Outcome map_areas(ConnState&, std::string world);
Outcome map_path(ConnState&, std::string world, std::string from_area, std::string from_id, std::string to_area, std::string to_id);
Outcome map_forget(ConnState&, std::string world, std::string area, std::string room_id, std::string dir);
Outcome map_relabel(ConnState&, std::string world, std::string area, std::string room_id, std::string new_area);

}  // namespace lib::commands
