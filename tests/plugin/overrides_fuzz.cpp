#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "json/codec.hpp"
#include "plugin/overrides.hpp"
#include "profiles/profile_plugins.hpp"

// Any bytes as a plugin's rules and a world's override of them, split at the first NUL: the
// override changes no list's length and no item's id, and reports each orphan id once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cut = text.find('\0');
  if (cut == std::string_view::npos) return 0;
  auto rules = json::from_text<plugin::Rules>(text.substr(0, cut));
  auto override_ = json::from_text<profiles::PluginOverride>(text.substr(cut + 1));
  if (!rules || !override_) return 0;
  plugin::Rules changed = *rules;
  const auto orphans = plugin::apply_overrides(changed, override_->plugin, override_->disabled, override_->enabled,
                                               override_->edited);
  if (changed.triggers.size() != rules->triggers.size() || changed.timers.size() != rules->timers.size() ||
      changed.variables.size() != rules->variables.size() || changed.panes.size() != rules->panes.size())
    __builtin_trap();
  for (std::size_t i = 0; i < changed.triggers.size(); ++i)
    if (changed.triggers[i].id != rules->triggers[i].id || changed.triggers[i].owner != rules->triggers[i].owner)
      __builtin_trap();
  for (std::size_t i = 0; i < changed.variables.size(); ++i)
    if (changed.variables[i].name != rules->variables[i].name) __builtin_trap();
  std::set<std::string> ids;
  for (const auto& o : orphans)
    if (!ids.insert(o.id).second || o.plugin != override_->plugin) __builtin_trap();
  (void)plugin::to_json(orphans);
  return 0;
}
