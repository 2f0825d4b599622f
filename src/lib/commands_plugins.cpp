#include "lib/commands_plugins.hpp"

#include "catalog/catalog.hpp"
#include "catalog/drift.hpp"
#include "catalog/update.hpp"
#include "lib/plugin_boots.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "plugin/digest.hpp"
#include "plugin/discover.hpp"
#include "plugin/writer.hpp"
#include "datadir/paths.hpp"
#include "profiles/store.hpp"
#include "shell/shell.hpp"

namespace lib::commands {
namespace {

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

Outcome catalog(ConnState&) { return catalog::to_json(catalog::current(data_folder())); }

Outcome update_catalogue(ConnState&) {
  auto count = catalog::update_catalogue(catalog::default_source(), datadir::ensure_dirs());
  if (!count) return base::err(count.take_error());
  return std::to_string(*count);
}

Outcome catalogue_drift(ConnState&, std::string name) {
  auto world = profiles::get(name);
  if (!world || world->mud.empty()) return json_null();
  return catalog::drift_json(catalog::find_drift(
      {world->mud, world->host, world->port, world->auto_login}, catalog::current(data_folder())));
}

Outcome list_plugins(ConnState&) {
  auto list = installed_plugins();
  if (!list) return base::err(list.take_error());
  return plugin::to_json(*list);
}

Outcome session_plugins(ConnState&, SessionId) { return not_built("session_plugins"); }
Outcome refresh_plugins(ConnState&, SessionId) { return not_built("refresh_plugins"); }
Outcome plugin_message(ConnState&, SessionId, std::string, std::string) { return not_built("plugin_message"); }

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

Outcome plugin_orphans(ConnState&, std::string) { return not_built("plugin_orphans"); }

Outcome derive_capabilities(std::string lua) {
  json::Writer w(json::Style::compact);
  w.begin_array();
  for (auto c : plugin::derive_caps(lua)) w.string(plugin::name(c));
  w.end_array();
  return w.take();
}

}  // namespace lib::commands
