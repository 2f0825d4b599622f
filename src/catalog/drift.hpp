#pragma once
// Whether a world's address has moved away from the catalogue entry it was made from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"

namespace catalog {

struct Drift {
  std::string host;  // the catalogue entry's address
  std::uint16_t port = 0;
  std::string was_host;  // the world's
  std::uint16_t was_port = 0;
  bool has_login = false;  // the world signs in automatically
  bool operator==(const Drift&) const = default;
};

struct WorldAddress {
  std::string_view mud;  // the world's catalogue id
  std::string_view host;
  std::uint16_t port = 0;
  bool auto_login = false;
};

// Nothing when the world names no game, its game is not listed, or the first entry of that id
// has the world's host (byte for byte, case counts) and port.
std::optional<Drift> find_drift(const WorldAddress& world, const std::vector<Entry>& entries);

// `{"host":..,"port":..,"was_host":..,"was_port":..,"has_login":..}`, or `null`.
std::string drift_json(const std::optional<Drift>& drift);

}  // namespace catalog
