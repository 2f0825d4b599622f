/*
 * Compares a world's address with its catalogue entry and writes the outcome as JSON. find_drift
 * gives a value only when host or port differs, and drift_json turns its absence into null.
 */
#include "catalog/drift.hpp"

#include "json/escape.hpp"

namespace catalog {

std::optional<Drift> find_drift(const WorldAddress& world, const std::vector<Entry>& entries) {
  if (world.mud.empty()) return std::nullopt;
  for (const auto& e : entries) {
    if (e.id != world.mud) continue;
    if (e.host == world.host && e.port == world.port) return std::nullopt;
    // The world's host is only a view, so the result takes a copy.
    return Drift{e.host, e.port, std::string(world.host), world.port, world.auto_login};
  }
  return std::nullopt;
}

std::string drift_json(const std::optional<Drift>& drift) {
  if (!drift) return "null";
  std::string out = "{\"host\":";
  json::append_quoted(out, drift->host);
  out += ",\"port\":" + std::to_string(drift->port) + ",\"was_host\":";
  json::append_quoted(out, drift->was_host);
  out += ",\"was_port\":" + std::to_string(drift->was_port);
  out += drift->has_login ? ",\"has_login\":true}" : ",\"has_login\":false}";
  return out;
}

}  // namespace catalog
