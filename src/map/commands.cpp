/*
 * Turns map commands into calls on the queries, edits and route search, and their results into
 * JSON text. All but map_importing hand with_map a lambda that owns the arguments it needs,
 * because a command that waits behind an import runs on that import's thread, after the caller has
 * returned. Inside the lambda a failure is passed on as its error and a success becomes the
 * answer's string. map_importing returns its result directly instead.
 */
#include "map/commands.hpp"

#include <utility>

#include "json/escape.hpp"
#include "map/areas.hpp"
#include "map/edits.hpp"
#include "map/record.hpp"
#include "map/route.hpp"

namespace map {

void map_record(base::Locked<Databases>& maps, Place place, RecordArgs args, Answer answer) {
  // Copied before args moves into the lambda: function arguments are evaluated in no fixed order,
  // so reading args.world inside the call could find it already moved from.
  std::string world = args.world;
  with_map(maps, std::move(place), std::move(world), std::move(answer),
           [args = std::move(args)](Map& map) -> base::Result<std::string> {
             Visit visit{args.room, args.prev_id, args.prev_area.value_or(""), std::nullopt,
                         args.exits.value_or(std::vector<std::string>{})};
             // A direction counts only together with a previous room: "north" with a null prev_id
             // leaves visit.dir empty.
             if (args.prev_id) visit.dir = args.dir;
             auto area = record(map.db, visit);
             if (!area) return base::err(area.take_error());
             std::string out;
             json::append_quoted(out, *area);
             return out;
           });
}

void map_forget(base::Locked<Databases>& maps, Place place, ForgetArgs args, Answer answer) {
  std::string world = args.world;
  with_map(maps, std::move(place), std::move(world), std::move(answer),
           [args = std::move(args)](Map& map) -> base::Result<std::string> {
             // Zero deleted exits is a success and answers 0, not an error.
             auto count = forget(map.db, args.area, args.room_id, args.dir);
             if (!count) return base::err(count.take_error());
             return std::to_string(*count);
           });
}

void map_relabel(base::Locked<Databases>& maps, Place place, RelabelArgs args, Answer answer) {
  std::string world = args.world;
  with_map(maps, std::move(place), std::move(world), std::move(answer),
           [args = std::move(args)](Map& map) -> base::Result<std::string> {
             auto count = relabel(map.db, args.area, args.room_id, args.new_area);
             if (!count) return base::err(count.take_error());
             return std::to_string(*count);
           });
}

void map_area(base::Locked<Databases>& maps, Place place, AreaArgs args, Answer answer) {
  std::string world = args.world;
  with_map(maps, std::move(place), std::move(world), std::move(answer),
           [args = std::move(args)](Map& map) -> base::Result<std::string> {
             auto graph = area_graph(map.db, args.area);
             if (!graph) return base::err(graph.take_error());
             std::string out;
             append_json(out, *graph);
             return out;
           });
}

void map_areas(base::Locked<Databases>& maps, Place place, std::string world, Answer answer) {
  with_map(maps, std::move(place), std::move(world), std::move(answer), [](Map& map) -> base::Result<std::string> {
    auto names = areas(map.db);
    if (!names) return base::err(names.take_error());
    return to_json(*names);
  });
}

void map_path(base::Locked<Databases>& maps, Place place, PathArgs args, Answer answer) {
  std::string world = args.world;
  with_map(maps, std::move(place), std::move(world), std::move(answer),
           [args = std::move(args)](Map& map) -> base::Result<std::string> {
             auto route = find_route(map.all, map.entry, args.from_area, args.from_id, args.to_area, args.to_id);
             if (!route) return base::err(route.take_error());
             // Three outcomes stay apart: a failed search is an error, a search that finds no
             // route is a successful null, and a found route is an array.
             if (!*route) return std::string("null");
             return to_json(**route);
           });
}

base::Result<std::string> map_importing(base::Locked<Databases>& maps, const Place& place, std::string_view world) {
  auto file = map_file(place, world);
  if (!file) return base::err(file.take_error());
  // The temporary guard holds "maps" for this statement only. Once the import's work has returned,
  // progress gives none, even while the commands queued behind it are still running.
  auto rooms = maps.lock()->imports().progress(*file);
  // Tests the optional, not the number: an import that has written no room yet answers 0, not
  // null.
  return rooms ? std::to_string(*rooms) : std::string("null");
}

}  // namespace map
