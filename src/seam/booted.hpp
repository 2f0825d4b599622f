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
  friend bool operator==(const BootedPlugin&, const BootedPlugin&) = default;
};

using Booted = base::Locked<std::vector<BootedPlugin>>;

inline bool is_booted(const std::vector<BootedPlugin>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const BootedPlugin& b) { return b.id == id; });
}

}  // namespace net
