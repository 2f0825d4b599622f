#include "lib/commands_map.hpp"

namespace lib::commands {

Outcome map_record(ConnState&, std::string, map::Room, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>, std::optional<std::vector<std::string>>) { return not_built("map_record"); }
Outcome map_area(ConnState&, std::string, std::string) { return not_built("map_area"); }
Outcome map_areas(ConnState&, std::string) { return not_built("map_areas"); }
Outcome map_path(ConnState&, std::string, std::string, std::string, std::string, std::string) { return not_built("map_path"); }
Outcome map_forget(ConnState&, std::string, std::string, std::string, std::string) { return not_built("map_forget"); }
Outcome map_relabel(ConnState&, std::string, std::string, std::string, std::string) { return not_built("map_relabel"); }

}  // namespace lib::commands
