#include "map/records.hpp"

#include "json/escape.hpp"

namespace map {

namespace {

void key(std::string& out, const char* name) {
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace

void append_json(std::string& out, const Room& room) {
  out += '{';
  key(out, "id");
  json::append_quoted(out, room.id);
  out += ',';
  key(out, "name");
  json::append_quoted(out, room.name);
  out += ',';
  key(out, "environment");
  json::append_quoted(out, room.environment);
  out += ',';
  key(out, "desc");
  json::append_quoted(out, room.desc);
  out += ',';
  key(out, "area");
  json::append_quoted(out, room.area);
  out += ',';
  key(out, "x");
  out += std::to_string(room.x);
  out += ',';
  key(out, "y");
  out += std::to_string(room.y);
  out += ',';
  key(out, "z");
  out += std::to_string(room.z);
  out += '}';
}

void append_json(std::string& out, const Edge& edge) {
  out += '{';
  key(out, "from");
  json::append_quoted(out, edge.from);
  out += ',';
  key(out, "to");
  json::append_quoted(out, edge.to);
  out += ',';
  key(out, "dir");
  json::append_quoted(out, edge.dir);
  if (edge.to_area) {
    out += ',';
    key(out, "toArea");
    json::append_quoted(out, *edge.to_area);
  }
  if (edge.inferred) out += ",\"inferred\":true";
  out += '}';
}

void append_json(std::string& out, const Step& step) {
  out += '{';
  key(out, "dir");
  json::append_quoted(out, step.dir);
  out += ',';
  key(out, "area");
  json::append_quoted(out, step.area);
  out += ',';
  key(out, "id");
  json::append_quoted(out, step.id);
  out += '}';
}

void append_json(std::string& out, const Graph& graph) {
  out += "{\"rooms\":{";
  bool first = true;
  for (const Room& room : graph.rooms) {
    if (!first) out += ',';
    first = false;
    json::append_quoted(out, room.id);
    out += ':';
    append_json(out, room);
  }
  out += "},\"edges\":[";
  first = true;
  for (const Edge& edge : graph.edges) {
    if (!first) out += ',';
    first = false;
    append_json(out, edge);
  }
  out += "]}";
}

std::string to_json(const std::vector<Step>& route) {
  std::string out = "[";
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (i) out += ',';
    append_json(out, route[i]);
  }
  out += ']';
  return out;
}

std::string to_json(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    json::append_quoted(out, names[i]);
  }
  out += ']';
  return out;
}

}  // namespace map
