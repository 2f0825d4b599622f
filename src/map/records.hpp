#pragma once
// The mapper's records as the page sees them, and their compact JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace map {

struct Room {
  std::string id;
  std::string name;
  std::string environment;
  std::string desc;
  std::string area;
  std::int64_t x = 0;  // east is +1
  std::int64_t y = 0;  // south is +1
  std::int64_t z = 0;  // up is +1
  friend bool operator==(const Room&, const Room&) = default;
};

// One exit of a room of the loaded area.
struct Edge {
  std::string from;
  std::string to;
  std::string dir;
  std::optional<std::string> to_area;  // only when the target lies in another area
  bool inferred = false;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// One step of a route: the word to send and the room it arrives in.
struct Step {
  std::string dir;
  std::string area;
  std::string id;
  friend bool operator==(const Step&, const Step&) = default;
};

// One area: its rooms (ids unique within the area) and the exits that leave them.
struct Graph {
  std::vector<Room> rooms;
  std::vector<Edge> edges;
};

void append_json(std::string& out, const Room& room);
void append_json(std::string& out, const Edge& edge);
void append_json(std::string& out, const Step& step);
// `rooms` is written as an object keyed by room id.
void append_json(std::string& out, const Graph& graph);
std::string to_json(const std::vector<Step>& route);
std::string to_json(const std::vector<std::string>& names);

}  // namespace map
