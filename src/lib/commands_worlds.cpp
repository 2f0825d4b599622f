#include "lib/commands_worlds.hpp"

#include "base/space.hpp"
#include "bundle/bundle.hpp"
#include "creds/creds.hpp"
#include "datadir/paths.hpp"
#include "diag/info.hpp"
#include "json/codec.hpp"
#include "map/databases.hpp"
#include "profiles/rename.hpp"
#include "profiles/store.hpp"

namespace lib::commands {

namespace {

Outcome done(base::Status status) {
  if (!status) return base::err(status.take_error());
  return json_null();
}

// Reads the world, sets one field and saves the record it read, under the world's lock.
template <class Set>
Outcome set_field(const std::string& name, Set set) {
  return done(profiles::update(name, [&](profiles::Profile& world) {
    set(world);
    return profiles::Changed::yes;
  }));
}

}  // namespace

Outcome list_profiles(ConnState&) {
  std::size_t text_bytes = 0;
  auto worlds = profiles::list(text_bytes);
  if (!worlds) return base::err(worlds.take_error());
  // Reserved once rather than grown: the answer runs to megabytes, and every doubling would copy
  // it into fresh pages. The files' pretty form is a little larger than the compact one, and
  // reserved pages that are never written cost nothing.
  std::string buffer;
  buffer.reserve(text_bytes);
  return json::to_compact(*worlds, std::move(buffer));
}

Outcome save_profile(ConnState&, profiles::Profile profile) { return done(profiles::save(std::move(profile))); }

Outcome delete_profile(ConnState& state, std::string name) {
  std::string key = name;
  {
    // From the read to the removal, so no update that read the world before can save it again.
    const profiles::WorldLock held(name);
    if (auto world = profiles::get(name)) {
      if (world->name != name)
        return base::err("could not delete " + name + ": its file holds the world \"" + world->name + "\"");
      key = profiles::map_key(*world);
    }
    creds::remove(name);
    if (auto removed = profiles::remove(held, name); !removed) return base::err(removed.take_error());
  }
  // Two keys with one file name share one map file, so sharing is decided by file name.
  bool shared = false;
  if (auto rest = profiles::list()) {
    const std::string file = datadir::slug(key);
    for (const auto& other : *rest)
      if (datadir::slug(profiles::map_key(other)) == file) shared = true;
  }
  if (!shared) {
    const auto file = datadir::map_db_path(key);
    auto maps = state.maps.lock();
    maps->erase(key);
    if (file) maps->erase_file(*file);
  }
  return done(profiles::delete_world_data(name, key, shared));
}

Outcome rename_profile(ConnState& state, std::string from, profiles::Profile profile) {
  return done(profiles::rename(from, std::move(profile), [&](const std::string& key) { map::close_map(state.maps, key); }));
}

Outcome set_credentials(std::string name, std::string username, std::string password) {
  return done(creds::set(name, username, password));
}

Outcome credential_status(std::string name) { return json_bool(creds::get(name).has_value()); }

Outcome set_tls(ConnState&, std::string name, bool enabled) {
  return set_field(name, [&](profiles::Profile& world) { world.tls = enabled; });
}

Outcome set_tls_pin(ConnState&, std::string name, std::string fingerprint) {
  return set_field(name, [&](profiles::Profile& world) { world.tls_pin = fingerprint; });
}

Outcome set_auto_reconnect(ConnState&, std::string name, bool on) {
  return set_field(name, [&](profiles::Profile& world) { world.auto_reconnect = on; });
}

Outcome export_profile(ConnState&, std::string name, std::string path, bool include_login) {
  auto world = profiles::get(name);
  if (!world) return base::err(world.take_error());
  auto text = bundle::to_json(std::move(*world), include_login, diag::info().version);
  if (!text) return base::err("Could not write the export: " + text.error());
  return done(datadir::write_atomic(path, *text));
}

Outcome import_profile(ConnState&, std::string path, bool confirm, std::optional<std::string> rename) {
  auto text = bundle::read_file(path);
  if (!text) return base::err(text.take_error());
  auto world = bundle::from_json(*text);
  if (!world) return base::err(world.take_error());
  if (rename && !base::is_blank(*rename)) world->name = std::string(base::trim_space(*rename));
  auto stored = profiles::list();
  if (!stored) return base::err(stored.take_error());
  bool taken = false;
  for (const auto& other : *stored)
    if (other.name == world->name) taken = true;
  const bundle::ImportPreview preview = bundle::preview(*world, taken);
  if (confirm) {
    if (taken)
      return base::err("A world called \"" + world->name + "\" already exists. Give the import another name.");
    if (auto saved = profiles::save(std::move(*world)); !saved) return base::err(saved.take_error());
  }
  return json::to_compact(preview);
}

}  // namespace lib::commands
