/*
 * Gives exits, steps and graphs their compact JSON form by tying struct members to keys; rooms
 * take theirs from the shared room description. Each append_json adds one whole value to the end
 * of the caller's string, while to_json returns a new string for a list.
 */
#include "map/records.hpp"

#include "json/codec.hpp"
#include "map/room_json.hpp"

namespace map {
namespace {

// The page looks rooms up by id, so a graph carries them as an object keyed by it. Written only:
// a graph is never read back.
struct RoomsById {
  // Ids must be unique in the list, as they are within one area: a repeated id would write the
  // same key twice.
  static void write(json::Writer& writer, const std::vector<Room>& rooms) {
    writer.begin_object();
    for (const Room& room : rooms) {
      writer.key(room.id);
      json::write(writer, room);
    }
    writer.end_object();
  }
};

}  // namespace
}  // namespace map

template <>
struct json::Describe<map::Edge> {
  static constexpr std::string_view expecting = "struct Edge";
  // An exit that stays in its area has no to_area, so its toArea key is left out.
  static constexpr auto fields = std::tuple{
      json::field("from", &map::Edge::from),
      json::field("to", &map::Edge::to),
      json::field("dir", &map::Edge::dir),
      json::field("toArea", &map::Edge::to_area).omitted_when_empty(),
      json::field("inferred", &map::Edge::inferred).omitted_when_empty(),
  };
};

template <>
struct json::Describe<map::Step> {
  static constexpr std::string_view expecting = "struct Step";
  static constexpr auto fields = std::tuple{
      json::field("dir", &map::Step::dir),
      json::field("area", &map::Step::area),
      json::field("id", &map::Step::id),
  };
};

template <>
struct json::Describe<map::Graph> {
  static constexpr std::string_view expecting = "struct Graph";
  // The rooms field names RoomsById as its codec; edges takes the default one.
  static constexpr auto fields = std::tuple{
      json::Field<map::Graph, std::vector<map::Room>, map::RoomsById>{"rooms", &map::Graph::rooms},
      json::field("edges", &map::Graph::edges),
  };
};

namespace map {

void append_json(std::string& out, const Room& room) { out += json::to_compact(room); }
void append_json(std::string& out, const Edge& edge) { out += json::to_compact(edge); }
void append_json(std::string& out, const Step& step) { out += json::to_compact(step); }
void append_json(std::string& out, const Graph& graph) { out += json::to_compact(graph); }

std::string to_json(const std::vector<Step>& route) { return json::to_compact(route); }
std::string to_json(const std::vector<std::string>& names) { return json::to_compact(names); }

}  // namespace map
