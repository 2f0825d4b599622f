#pragma once
// What a Lua state may reach beyond the always-present API: one flag per group of functions.

#include <span>
#include <string_view>

namespace script {

struct Caps {
  bool send = false;
  bool echo = false;
  bool storage = false;
  bool gmcp = false;
  bool mssp = false;
  bool diagnostics = false;

  // The world's own rules run with everything.
  static constexpr Caps all() { return Caps{true, true, true, true, true, true}; }
  // By capability name ("send", "storage", ...), so that lists kept in another order convert
  // without depending on it; unknown names are ignored.
  static Caps from_names(std::span<const std::string_view> names);
  friend bool operator==(const Caps&, const Caps&) = default;
};

}  // namespace script
