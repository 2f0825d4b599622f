/*
 * Finds what differs between two variable lists by emptying a map of the old one, and replays such
 * differences on another list.
 */
#include "vars/changes.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "base/space.hpp"

namespace vars {

Changes changes(const std::vector<Variable>& before, const std::vector<Variable>& after) {
  std::map<std::string_view, std::string_view> was;
  for (const auto& v : before) was.emplace(v.name, v.value);
  Changes out;
  for (const auto& v : after) {
    const auto found = was.find(v.name);
    if (found == was.end() || found->second != v.value) out.set.push_back(v);
    // What is still in the map after the loop was removed: going from {a, b} to {b, c} leaves only
    // a.
    if (found != was.end()) was.erase(found);
  }
  for (const auto& [name, value] : was) out.removed.emplace_back(name);
  return out;
}

void apply(std::vector<Variable>& list, const Changes& changes) {
  auto named = [](std::string_view name) {
    // Only the stored name is trimmed here, so a name in `changes` with outer spaces would match
    // nothing.
    return [name](const Variable& v) { return base::trim_space(v.name) == name; };
  };
  for (const auto& name : changes.removed) std::erase_if(list, named(name));
  for (const auto& v : changes.set) {
    const auto first = std::find_if(list.begin(), list.end(), named(v.name));
    if (first == list.end()) {
      list.push_back(v);
      continue;
    }
    *first = v;
    // Starting one past the first match spares the entry just written.
    list.erase(std::remove_if(std::next(first), list.end(), named(v.name)), list.end());
  }
}

}  // namespace vars
