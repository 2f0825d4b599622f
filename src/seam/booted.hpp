#pragma once
// The plugins started for a connection, each with the digest of the folder it started from. A
// live refresh only takes entries out; the loop runs nothing of a plugin no longer listed.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"

namespace net {

struct BootedPlugin {
  std::string id;
  std::string digest;
  // Its panel handler failed too often in a row: the plugin runs on, its panel reaches nothing.
  bool panel_off = false;
  friend bool operator==(const BootedPlugin&, const BootedPlugin&) = default;
};

using Booted = base::Locked<std::vector<BootedPlugin>>;

inline bool is_booted(const std::vector<BootedPlugin>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const BootedPlugin& b) { return b.id == id; });
}

// Booted, and its panel handler not switched off.
inline bool takes_panel_messages(const std::vector<BootedPlugin>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const BootedPlugin& b) { return b.id == id && !b.panel_off; });
}

inline void switch_off_panel(std::vector<BootedPlugin>& list, std::string_view id) {
  for (auto& b : list)
    if (b.id == id) b.panel_off = true;
}

}  // namespace net
