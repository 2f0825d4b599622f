/*
 * Picks the installed plugins that run for a world and gathers what starting them needs. Discovery
 * feeds the choice, which passes each plugin through one test, copies and tags its rules, applies
 * the world's overrides and appends the result to a shared bundle. Boots and rules therefore
 * follow the order of the installed list.
 */
#include "lib/plugin_boots.hpp"

#include <algorithm>
#include <set>

#include "datadir/paths.hpp"
#include "plugin/overrides.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace lib {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

bool chosen(const plugin::Found& found, const profiles::Profile* world, const std::set<std::string, std::less<>>& bundled_ids) {
  const auto& m = found.manifest;
  if (!world) return found.bundled && m.targets.empty();
  if (!m.targets.empty() && (world->mud.empty() || !holds(m.targets, world->mud))) return false;
  if (found.bundled) return !holds(world->disabled_plugins, m.id);
  // Without a digest there is nothing an approval could be tied to, so such a plugin is refused
  // even if an approval with an empty digest is stored.
  if (bundled_ids.contains(m.id) || m.digest.empty()) return false;
  return std::any_of(world->approved_plugins.begin(), world->approved_plugins.end(),
                     [&](const profiles::Approval& a) { return a.id == m.id && a.digest == m.digest; });
}

// English, then the base language, then the whole code; a later table wins key by key.
std::map<std::string, std::string> merged_messages(const plugin::Messages& tables, std::string_view language) {
  // For "pt-BR" the tables are taken as "en", "pt", "pt-BR": a key missing from "pt-BR" keeps its
  // "pt" text, or else the English one. A code without a hyphen is its own base and is taken
  // twice, which changes nothing.
  std::map<std::string, std::string> out;
  auto take = [&](std::string_view code) {
    auto table = tables.find(std::string(code));
    if (table == tables.end()) return;
    for (const auto& [key, text] : table->second) out.insert_or_assign(key, text);
  };
  take("en");
  const auto base = language.substr(0, language.find('-'));
  if (!base.empty() && base != "en") take(base);
  if (!language.empty() && language != "en") take(language);
  return out;
}

script::Caps caps_of(const std::vector<plugin::Capability>& list) {
  std::vector<std::string_view> names;
  for (auto c : list) names.push_back(plugin::name(c));
  return script::Caps::from_names(names);
}

template <class Item>
void tag(std::vector<Item>& items, const std::string& owner) {
  for (auto& item : items) item.owner = owner;
}

// Moves the items out, so the source may only be a copy that is not read again.
template <class Item>
void append(std::vector<Item>& to, std::vector<Item>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

PluginBoots choose_boots(const plugin::PluginList& installed, const profiles::Profile* world,
                         std::string_view language) {
  // Bundled ids are collected before any choice, so a user's plugin with the same id is refused
  // wherever it stands in the list.
  std::set<std::string, std::less<>> bundled_ids;
  for (const auto& f : installed.plugins)
    if (f.bundled) bundled_ids.insert(f.manifest.id);

  PluginBoots out;
  for (const auto& found : installed.plugins) {
    if (!chosen(found, world, bundled_ids)) continue;
    const auto& m = found.manifest;
    // A copy: tags, overrides and the moves below leave the installed list as it was.
    plugin::Rules rules = m.rules;
    tag(rules.triggers, m.id);
    tag(rules.aliases, m.id);
    tag(rules.timers, m.id);
    tag(rules.macros, m.id);
    if (world) {
      // Only the first override entry for a plugin counts; a second one with the same id is
      // ignored.
      auto o = std::find_if(world->plugin_overrides.begin(), world->plugin_overrides.end(),
                            [&](const profiles::PluginOverride& o) { return o.plugin == m.id; });
      if (o != world->plugin_overrides.end()) plugin::apply_overrides(rules, m.id, o->disabled, o->enabled, o->edited);
    }
    append(out.rules.triggers, rules.triggers);
    append(out.rules.aliases, rules.aliases);
    append(out.rules.timers, rules.timers);
    append(out.rules.macros, rules.macros);
    append(out.rules.variables, rules.variables);
    append(out.rules.panes, rules.panes);
    out.boots.push_back({m.id, found.entry_lua, merged_messages(m.messages, language), caps_of(m.capabilities), m.digest});
  }
  return out;
}

base::Result<plugin::PluginList> installed_plugins() {
  return plugin::all_plugins(datadir::bundled_plugins_dir(shell::resource_dir()), datadir::plugins_dir());
}

base::Result<PluginBoots> discover_boots(const profiles::Profile* world) {
  auto installed = installed_plugins();
  if (!installed) return base::err(installed.take_error());
  return choose_boots(*installed, world, settings::ui_locale());
}

// A failed discovery becomes an empty result here; callers that must report it use discover_boots.
PluginBoots plugin_boots(const profiles::Profile* world) {
  auto boots = discover_boots(world);
  return boots ? std::move(*boots) : PluginBoots{};
}

}  // namespace lib
