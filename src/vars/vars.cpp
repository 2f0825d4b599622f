/*
 * Keeps a session's variables in a map sorted by trimmed name. A whole list goes in without limit
 * checks, while a single change is checked before it touches the map. Such a change raises the
 * dirty flag only if it alters the map, and nothing here lowers the flag.
 */
#include "vars/vars.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/space.hpp"

namespace vars {

Vars Vars::from(const std::vector<Variable>& list) {
  Vars out;
  // Later records win, so walking forward and assigning keeps the last of equal names.
  for (const auto& v : list) {
    const auto name = base::trim_space(v.name);
    if (name.empty()) continue;
    out.map_.insert_or_assign(std::string(name), v.value);
  }
  return out;
}

base::Result<void> Vars::set(std::string_view name, std::optional<std::string_view> value) {
  const auto trimmed = base::trim_space(name);
  if (trimmed.empty()) return base::err("a variable needs a name");
  if (trimmed.size() > max_name_bytes)
    return base::err(fmt::format("that variable name is too long (limit {})", max_name_bytes));
  auto it = map_.find(trimmed);
  // Removal returns before the value and count checks; removing a name that is not there succeeds
  // and leaves `dirty` alone.
  if (!value) {
    if (it != map_.end()) {
      map_.erase(it);
      dirty = true;
    }
    return {};
  }
  if (value->size() > max_value_bytes)
    return base::err(fmt::format("that value is too long (limit {} bytes)", max_value_bytes));
  if (it == map_.end()) {
    // Only a new name counts against the limit, so at 500 variables an existing one can still be
    // changed.
    if (map_.size() >= max_count)
      return base::err(fmt::format("this world already has {} variables", max_count));
    map_.emplace(std::string(trimmed), std::string(*value));
    dirty = true;
    return {};
  }
  // An equal value must not raise `dirty`, or a world would be saved with nothing changed.
  if (it->second == *value) return {};
  it->second.assign(*value);
  dirty = true;
  return {};
}

std::optional<std::string> Vars::find(std::string_view name) const {
  const auto it = map_.find(base::trim_space(name));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

std::vector<Variable> Vars::snapshot() const {
  std::vector<Variable> out;
  out.reserve(map_.size());
  for (const auto& [name, value] : map_) out.push_back({name, value});
  return out;
}

}  // namespace vars
