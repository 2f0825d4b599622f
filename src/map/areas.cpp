/*
 * Reads map data from SQLite: the list of area names, or one area's rooms and outgoing edges as a
 * graph. Each query is stepped row by row, and the first column or statement error abandons the
 * whole result, so callers never receive a partial one.
 */
#include "map/areas.hpp"

#include "db/sqlite.hpp"

namespace map {

base::Result<std::vector<std::string>> areas(sqlite3* db) {
  std::vector<std::string> names;
  db::sql::Statement query(db, "SELECT DISTINCT area FROM rooms ORDER BY area");
  while (query.step()) {
    auto name = query.text(0);
    if (!name) return base::err(name.take_error());
    names.push_back(std::move(*name));
  }
  // The loop also ends when a step fails, so without this check a list cut short would pass for a
  // complete one.
  if (query.failed()) return base::err(query.error());
  return names;
}

// An area with no rows yields an empty graph, not an error. Edges are chosen by their starting
// area, so exits leading in from elsewhere are not included.
base::Result<Graph> area_graph(sqlite3* db, std::string_view area) {
  Graph graph;
  db::sql::Statement rooms(db, "SELECT id, name, environment, desc, x, y, z FROM rooms WHERE area = ?1");
  rooms.bind(1, area);
  while (rooms.step()) {
    Room room;
    // Column numbers follow the order of the SELECT list; change both together.
    for (auto [column, field] : {std::pair{0, &room.id}, {1, &room.name}, {2, &room.environment}, {3, &room.desc}}) {
      auto text = rooms.text(column);
      if (!text) return base::err(text.take_error());
      *field = std::move(*text);
    }
    for (auto [column, field] : {std::pair{4, &room.x}, {5, &room.y}, {6, &room.z}}) {
      auto value = rooms.integer(column);
      if (!value) return base::err(value.take_error());
      *field = *value;
    }
    // Not selected, since the WHERE clause already fixes it.
    room.area = std::string(area);
    graph.rooms.push_back(std::move(room));
  }
  if (rooms.failed()) return base::err(rooms.error());

  // Key order, the same order the route cache uses, so what the page sees never shifts.
  db::sql::Statement edges(db,
                       "SELECT from_id, dir, to_id, to_area, inferred FROM edges WHERE from_area = ?1 "
                       "ORDER BY from_area, from_id, dir, to_area, to_id");
  edges.bind(1, area);
  while (edges.step()) {
    Edge edge;
    auto from = edges.text(0), dir = edges.text(1), to = edges.text(2), to_area = edges.text(3);
    auto inferred = edges.integer(4);
    if (!from) return base::err(from.take_error());
    if (!dir) return base::err(dir.take_error());
    if (!to) return base::err(to.take_error());
    if (!to_area) return base::err(to_area.take_error());
    if (!inferred) return base::err(inferred.take_error());
    edge.from = std::move(*from);
    edge.dir = std::move(*dir);
    edge.to = std::move(*to);
    // Set only when the edge leaves the area: loading "town", an edge to "forest" records
    // "forest", while one inside "town" keeps the default.
    if (*to_area != area) edge.to_area = std::move(*to_area);
    edge.inferred = *inferred != 0;
    graph.edges.push_back(std::move(edge));
  }
  if (edges.failed()) return base::err(edges.error());
  return graph;
}

}  // namespace map
