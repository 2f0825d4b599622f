#pragma once
// A world's switches and edits over one plugin's items, applied to a copy of the plugin's rules
// without touching its folder; entries that name nothing the plugin still has come back as
// orphans (the plugin was updated and the item is gone).

#include <string>
#include <string_view>
#include <vector>

#include "plugin/rules.hpp"

namespace plugin {

struct Orphan {
  enum class Kind { switched, edited, uninstalled };
  std::string plugin;
  std::string id;  // the item id or trimmed variable name; empty for an uninstalled plugin
  Kind kind = Kind::switched;
  bool operator==(const Orphan&) const = default;
};

std::string_view name(Orphan::Kind kind);

// Edited copies replace items of the same id whole (keeping the item's owner); then `disabled`,
// else `enabled`, sets the flag. Variables take an edited value by trimmed name; panes an edited
// name, timestamps and scrollback by id. Returns each entry that matched nothing, once per id.
std::vector<Orphan> apply_overrides(Rules& rules, std::string_view plugin_id,
                                    const std::vector<std::string>& disabled,
                                    const std::vector<std::string>& enabled, const Rules& edited);

// The compact JSON answer of `plugin_orphans`: [{"plugin","id","kind"}, ...].
std::string to_json(const std::vector<Orphan>& orphans);

}  // namespace plugin
