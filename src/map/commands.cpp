#include "map/commands.hpp"

#include "json/escape.hpp"
#include "map/areas.hpp"
#include "map/edits.hpp"
#include "map/record.hpp"
#include "map/route.hpp"

namespace map {

base::Result<std::string> map_record(base::Locked<Databases>& maps, const Place& place, const RecordArgs& args) {
  return with_map(maps, place, args.world, [&](Map& map) -> base::Result<std::string> {
    Visit visit{args.room, args.prev_id, args.prev_area.value_or(""), std::nullopt, args.exits.value_or(std::vector<std::string>{})};
    if (args.prev_id) visit.dir = args.dir;
    auto area = record(map.db, visit);
    if (!area) return base::err(area.take_error());
    std::string out;
    json::append_quoted(out, *area);
    return out;
  });
}

base::Result<std::string> map_forget(base::Locked<Databases>& maps, const Place& place, const ForgetArgs& args) {
  return with_map(maps, place, args.world, [&](Map& map) -> base::Result<std::string> {
    auto count = forget(map.db, args.area, args.room_id, args.dir);
    if (!count) return base::err(count.take_error());
    return std::to_string(*count);
  });
}

base::Result<std::string> map_relabel(base::Locked<Databases>& maps, const Place& place, const RelabelArgs& args) {
  return with_map(maps, place, args.world, [&](Map& map) -> base::Result<std::string> {
    auto count = relabel(map.db, args.area, args.room_id, args.new_area);
    if (!count) return base::err(count.take_error());
    return std::to_string(*count);
  });
}

base::Result<std::string> map_area(base::Locked<Databases>& maps, const Place& place, const AreaArgs& args) {
  return with_map(maps, place, args.world, [&](Map& map) -> base::Result<std::string> {
    auto graph = area_graph(map.db, args.area);
    if (!graph) return base::err(graph.take_error());
    std::string out;
    append_json(out, *graph);
    return out;
  });
}

base::Result<std::string> map_areas(base::Locked<Databases>& maps, const Place& place, const std::string& world) {
  return with_map(maps, place, world, [&](Map& map) -> base::Result<std::string> {
    auto names = areas(map.db);
    if (!names) return base::err(names.take_error());
    return to_json(*names);
  });
}

base::Result<std::string> map_path(base::Locked<Databases>& maps, const Place& place, const PathArgs& args) {
  return with_map(maps, place, args.world, [&](Map& map) -> base::Result<std::string> {
    auto route = find_route(map.all, map.entry, args.from_area, args.from_id, args.to_area, args.to_id);
    if (!route) return base::err(route.take_error());
    if (!*route) return std::string("null");
    return to_json(**route);
  });
}

}  // namespace map
