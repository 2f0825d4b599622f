#include "lib/commands_plugins.hpp"

#include "catalog/catalog.hpp"
#include "catalog/drift.hpp"
#include "catalog/update.hpp"
#include "lib/plugin_boots.hpp"
#include "json/source.hpp"
#include "json/value.hpp"
#include "lib/dispatch.hpp"
#include "lib/timers.hpp"
#include "json/writer.hpp"
#include "plugin/digest.hpp"
#include "plugin/discover.hpp"
#include "plugin/overrides.hpp"
#include "plugin/writer.hpp"
#include "datadir/paths.hpp"
#include "profiles/store.hpp"
#include "shell/shell.hpp"

namespace lib::commands {
namespace {

// A panel's message, counted in bytes of its JSON text.
constexpr std::size_t max_panel_message_bytes = 65'536;

std::optional<std::filesystem::path> data_folder() {
  auto dir = datadir::ensure_dirs();
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

std::optional<std::filesystem::path> bundled_root() {
  return datadir::bundled_plugins_dir(shell::resource_dir());
}


// The bridge's own wording for a record it cannot read.
template <class T, RecordName Name>
base::Result<T> read_record(const Record<Name>& record, std::string_view key,
                            std::string_view command) {
  auto value = json::from_value<T>(record.json);
  if (!value) return base::err(invalid_args(key, command, value.error()));
  return value;
}

Outcome manifest_answer(base::Result<plugin::Manifest, plugin::PluginError> written) {
  if (!written) return base::err(written.error().shown());
  return plugin::manifest_compact(*written);
}

}  // namespace

Outcome catalog(ConnState& state) { return state.catalogue.current(data_folder())->json; }

Outcome update_catalogue(ConnState&) {
  auto count = catalog::update_catalogue(catalog::default_source(), datadir::ensure_dirs());
  if (!count) return base::err(count.take_error());
  return std::to_string(*count);
}

Outcome catalogue_drift(ConnState& state, std::string name) {
  auto world = profiles::get(name);
  if (!world || world->mud.empty()) return json_null();
  return catalog::drift_json(catalog::find_drift(
      {world->mud, world->host, world->port, world->auto_login}, state.catalogue.current(data_folder())->entries));
}

Outcome list_plugins(ConnState&) {
  auto list = installed_plugins();
  if (!list) return base::err(list.take_error());
  return plugin::to_json(*list);
}

Outcome session_plugins(ConnState& state, SessionId sid) {
  const auto s = session(state, sid);
  const auto booted = *s->booted->lock();
  json::Writer w(json::Style::compact);
  w.begin_array();
  for (const auto& b : booted) w.string(b.id);
  w.end_array();
  return w.take();
}

namespace {

// The started plugins the world still runs with the digest they started with, in the new
// list's order: a plugin changed on disk would otherwise get new rules in its old state.
std::vector<net::BootedPlugin> staying(const std::vector<net::PluginBoot>& now,
                                       const std::vector<net::BootedPlugin>& booted) {
  std::vector<net::BootedPlugin> out;
  for (const auto& boot : now) {
    auto it = std::find_if(booted.begin(), booted.end(),
                           [&](const net::BootedPlugin& b) { return b.id == boot.id && b.digest == boot.digest; });
    if (it != booted.end()) out.push_back(*it);
  }
  return out;
}

std::vector<profiles::Wire> kept_wires(std::vector<profiles::Wire> wires, const std::vector<net::BootedPlugin>& stay) {
  std::erase_if(wires, [&](const profiles::Wire& w) {
    if (!w.from.empty() && !net::is_booted(stay, w.from)) return true;
    const auto* input = std::get_if<profiles::WireTo::Input>(&w.to);
    return input && !net::is_booted(stay, input->plugin);
  });
  return wires;
}

template <class Item>
void keep_owned(std::vector<Item>& items, const std::vector<net::BootedPlugin>& stay) {
  std::erase_if(items, [&](const Item& item) { return !item.owner || !net::is_booted(stay, *item.owner); });
}

template <class Item>
std::vector<Item> joined(std::vector<Item> world, const std::vector<Item>& plugins) {
  world.insert(world.end(), plugins.begin(), plugins.end());
  return world;
}

}  // namespace

// Every lock is taken alone, in the order world, booted, wires, triggers, aliases, macros,
// plugin rules, conn state; the loop may see new wires with old triggers for a moment.
Outcome refresh_plugins(ConnState& state, SessionId sid) {
  const auto s = session(state, sid);
  const std::string name = s->world.lock()->name;
  if (name.empty()) return json_null();
  auto world = profiles::get(name);
  if (!world) return base::err(world.take_error());
  // A Plugins folder that cannot be made is a failure, not a world without plugins.
  auto now = discover_boots(&*world);
  if (!now) return base::err(now.take_error());

  const auto booted = *s->booted->lock();
  const auto stay = staying(now->boots, booted);
  *s->booted->lock() = stay;
  *s->wires->lock() = kept_wires(std::move(world->wires), stay);

  plugin::Rules& rules = now->rules;
  keep_owned(rules.triggers, stay);
  keep_owned(rules.aliases, stay);
  keep_owned(rules.timers, stay);
  keep_owned(rules.macros, stay);
  auto timers = joined(std::move(world->timers), rules.timers);

  // Compiled before the swap, lending the installed list's patterns.
  const trigger::CompiledList previous_triggers = *s->triggers->lock();
  auto triggers = trigger::compile_with(world->triggers, rules.triggers, trigger::Prefiltered::yes,
                                           {&previous_triggers, nullptr, &s->prefilters});
  *s->triggers->lock() = std::move(triggers);
  const trigger::CompiledList previous_aliases = *s->aliases->lock();
  auto aliases = trigger::compile_with(world->aliases, rules.aliases, trigger::Prefiltered::no, {&previous_aliases});
  *s->aliases->lock() = std::move(aliases);
  *s->macros.lock() = joined(std::move(world->macros), rules.macros);
  *s->plugin_rules.lock() = std::move(rules);

  std::optional<net::OutgoingSender> sender = s->conn.lock()->sender;
  if (sender) respawn_timers(state, *s, timers, std::move(*sender));
  return json_null();
}

Outcome plugin_message(ConnState& state, SessionId sid, std::string plugin, std::string body) {
  if (body.size() > max_panel_message_bytes) return base::err("That message is too large.");
  {
    // One JSON value with white space around it and nothing after, read by the strict reader.
    auto source = json::text_source(body);
    if (!source->skip() || !source->finish()) return base::err("That is not a message.");
  }
  const auto s = session(state, sid);
  // A plugin whose panel handler was switched off is, to its panel, not running.
  if (!net::takes_panel_messages(*s->booted->lock(), plugin))
    return base::err("That plugin is not running on this world.");
  std::optional<net::OutgoingSender> sender = s->conn.lock()->sender;
  if (!sender || !sender->open()) return base::err(not_connected);
  // Panels state their latest state: a message still waiting for the loop is replaced by a newer
  // one from the same panel, so a panel that posts faster than its handler runs cannot pile up.
  auto same_panel = [&plugin](const net::Outgoing& queued) {
    const auto* panel = std::get_if<net::Outgoing::Panel>(&queued.value);
    return panel && panel->plugin == plugin;
  };
  net::Outgoing item{net::Outgoing::Panel{plugin, std::move(body)}};
  if (!sender->send_replacing(std::move(item), same_panel)) return base::err(not_connected);
  return json_null();
}

Outcome plugin_file(ConnState&, std::string id, std::string rel) {
  auto list = installed_plugins();
  if (!list) return base::err(list.take_error());
  auto text = plugin::plugin_file(*list, id, rel);
  if (!text) return base::err(text.take_error());
  return json_text(*text);
}

Outcome pack_plugin(ConnState&, Record<"PackSpec"> spec) {
  auto pack = read_record<plugin::PackSpec>(spec, "spec", "pack_plugin");
  if (!pack) return base::err(pack.take_error());
  auto dir = datadir::plugins_dir();
  if (!dir) return base::err(dir.take_error());
  return manifest_answer(plugin::pack(*dir, *pack));
}

Outcome save_plugin(ConnState&, std::string id, Record<"EditSpec"> spec) {
  auto edit = read_record<plugin::EditSpec>(spec, "spec", "save_plugin");
  if (!edit) return base::err(edit.take_error());
  auto dir = datadir::plugins_dir();
  if (!dir) return base::err(dir.take_error());
  return manifest_answer(plugin::update(*dir, bundled_root(), id, *edit));
}

Outcome plugin_orphans(ConnState&, std::string name) {
  auto world = profiles::get(name);
  if (!world) return base::err(world.take_error());
  auto root = datadir::plugins_dir();
  if (!root) return base::err(root.take_error());
  // Only the user's plugins take overrides that can go stale; folders that fail to load count as
  // not installed.
  const auto installed = plugin::discover(*root);
  std::vector<plugin::Orphan> orphans;
  for (const auto& o : world->plugin_overrides) {
    auto found = std::find_if(installed.plugins.begin(), installed.plugins.end(),
                              [&](const plugin::Found& f) { return f.manifest.id == o.plugin; });
    if (found == installed.plugins.end()) {
      orphans.push_back({o.plugin, "", plugin::Orphan::Kind::uninstalled});
      continue;
    }
    auto rules = found->manifest.rules;
    auto more = plugin::apply_overrides(rules, o.plugin, o.disabled, o.enabled, o.edited);
    orphans.insert(orphans.end(), more.begin(), more.end());
  }
  return plugin::to_json(orphans);
}

Outcome derive_capabilities(std::string lua) {
  json::Writer w(json::Style::compact);
  w.begin_array();
  for (auto c : plugin::derive_caps(lua)) w.string(plugin::name(c));
  w.end_array();
  return w.take();
}

}  // namespace lib::commands
