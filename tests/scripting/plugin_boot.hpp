#pragma once
// Plugins as a session starts them: capabilities derived from their Lua text and converted by
// name, as the plugin host hands them over.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scripting/jobs.hpp"
#include "plugin/capability.hpp"
#include "plugin/digest.hpp"
#include "profiles/profile_plugins.hpp"

namespace boot_test {

inline script::Caps caps_of(std::string_view lua) {
  std::vector<std::string_view> names;
  for (auto c : plugin::derive_caps(lua)) names.push_back(plugin::name(c));
  return script::Caps::from_names(names);
}

inline net::PluginBoot boot(std::string id, std::string lua) {
  net::PluginBoot b{std::move(id), std::move(lua), {}, {}};
  b.caps = caps_of(b.lua);
  return b;
}

inline profiles::Wire to_input(std::string from, std::string output, std::string plugin, std::string input) {
  return profiles::Wire{"w", std::move(from), std::move(output),
                        profiles::wire_to::Input{std::move(plugin), std::move(input)}};
}

inline profiles::Wire to_command(std::string from, std::string output, std::string command) {
  return profiles::Wire{"w", std::move(from), std::move(output), profiles::wire_to::Command{std::move(command)}};
}

}  // namespace boot_test
