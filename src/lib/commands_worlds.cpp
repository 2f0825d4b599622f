#include "lib/commands_worlds.hpp"

#include "base/space.hpp"
#include "bundle/bundle.hpp"
#include "creds/creds.hpp"
#include "datadir/paths.hpp"
#include "diag/info.hpp"
#include "json/codec.hpp"
#include "json/escape.hpp"
#include "logs/log.hpp"
#include "lib/commands_map.hpp"
#include "map/databases.hpp"
#include "map/store.hpp"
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

// Whether a world of exactly this name is stored in its own file.
bool stored_as(const std::string& name) {
  auto world = profiles::get(name);
  return world && world->name == name;
}

// A world that comes into being under a name takes no login left there by an earlier one: the
// entries go first, and the world is made only once they have. No Secret Service at all holds
// nothing that could be read either.
void clear_left_login(const std::string& name, std::function<void(base::Status)> next) {
  creds::remove(name, [name, next = std::move(next)](base::Status cleared) {
    if (cleared || creds::is_unavailable(cleared.error())) return next({});
    next(base::err("\"" + name + "\" was not saved: a login left in the keychain under this name could not be removed (" +
                   cleared.error() + ")."));
  });
}

// Whether a tab holds a session started for this world.
bool open_in_a_tab(ConnState& state, const std::string& name) {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    auto table = state.sessions.lock();
    for (const auto& [sid, session] : *table) sessions.push_back(session);
  }
  for (const auto& session : sessions)
    if (session->world.lock()->name == name) return true;
  return false;
}

// What a deleted world leaves to the worlds still listed: its script data when one of them has a
// name of the same file name (a copy made by hand, or a rename a crash cut short), its map when one
// has a map key of the same file name. The map is closed unless shared.
struct Shared {
  bool data = false;
  bool map = false;
  bool map_stuck = false;  // its import did not stop in time: the map files stay
};

Shared close_map_of(ConnState& state, const std::string& name, const std::string& key) {
  // Two keys with one file name share one map file, so sharing is decided by file name.
  Shared shared;
  if (auto rest = profiles::list()) {
    const std::string own = datadir::slug(name);
    const std::string file = datadir::slug(key);
    for (const auto& other : *rest) {
      if (datadir::slug(other.name) == own) shared.data = true;
      if (datadir::slug(profiles::map_key(other)) == file) shared.map = true;
    }
  }
  if (!shared.map) {
    map::close_map(state.maps, key);
    // The import first, then the connections: an import still writing would bring the file back.
    if (auto file = map::map_file(data_folder(), key); file && !map::release_file(state.maps, *file))
      shared.map_stuck = true;
  }
  return shared;
}

// The world is renamed, but its map stays under the old name for the player to move.
std::string map_stayed_text(const std::string& old_name) {
  return "The world is renamed, but its map stayed under the old name \"" + old_name +
         "\": the import of its old map did not stop in time.";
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

Outcome unreadable_profiles(ConnState&) {
  auto files = profiles::unreadable();
  if (!files) return base::err(files.take_error());
  std::string out = "[";
  for (const auto& file : *files) {
    if (out.size() > 1) out += ',';
    out += "{\"file\":";
    json::append_quoted(out, file.file);
    out += ",\"error\":";
    json::append_quoted(out, file.error);
    out += ",\"name\":";
    if (file.name)
      json::append_quoted(out, *file.name);
    else
      out += "null";
    out += '}';
  }
  out += ']';
  return out;
}

Outcome get_profile(ConnState&, std::string name) {
  auto world = profiles::get(name);
  if (!world) return base::err(world.take_error());
  return json::to_compact(*world);
}

void save_profile(Later answer, ConnState&, profiles::Profile profile, std::optional<std::vector<std::string>> keys) {
  if (keys) return answer(done(profiles::save_keys(std::move(profile), *keys)));
  const std::string name = profile.name;
  if (base::is_blank(name) || base::is_blank(profile.host) || stored_as(name))
    return answer(done(profiles::save(std::move(profile))));
  // A file there that does not read as a world is the player's to mend: its login stays too.
  if (auto free = profiles::check_target(name); !free) return answer(base::err(free.take_error()));
  clear_left_login(name, [answer = std::move(answer), profile = std::move(profile)](base::Status cleared) mutable {
    if (!cleared) return answer(base::err(cleared.take_error()));
    answer(done(profiles::save(std::move(profile))));
  });
}

void delete_profile(Later answer, ConnState& state, std::string name) {
  std::string key = name;
  {
    // From the read to the removal, so no update that read the world before can save it again.
    const profiles::WorldLock held(name);
    if (auto world = profiles::get(name); world && world->name == name) key = profiles::map_key(*world);
    if (auto removed = profiles::remove(held, name); !removed) return answer(base::err(removed.take_error()));
  }
  const Shared shared = close_map_of(state, name, key);
  base::Status data = profiles::delete_world_data(name, key, shared.map || shared.map_stuck, shared.data);
  if (data && shared.map_stuck)
    data = base::err("\"" + name + "\" was deleted, but its map files stay: the import of its old map did not stop in time.");
  creds::remove(name, [answer = std::move(answer), name, data = std::move(data)](base::Status cleared) mutable {
    if (!data) return answer(base::err(data.take_error()));
    if (!cleared && !creds::is_unavailable(cleared.error()))
      return answer(base::err("\"" + name + "\" was deleted, but its login is still in the keychain: " + cleared.error()));
    answer(json_null());
  });
}

void rename_profile(Later answer, ConnState& state, std::string from, profiles::Profile profile) {
  auto names = profiles::check_rename(from, profile);
  if (!names) return answer(base::err(names.take_error()));
  if (names->to == names->from)
    return answer(done(profiles::rename(from, std::move(profile), [](const std::string&) { return true; })));
  // A running session would go on under the old name, writing nowhere or into a later world of it.
  if (open_in_a_tab(state, names->from))
    return answer(base::err("Close the tab for " + names->from +
                            " first. Its session would go on under the old name, and what it saves would be lost."));
  const std::string old_name = names->from;
  const std::string new_name = names->to;
  auto finish = [&state, answer, from, old_name, new_name, profile = std::move(profile)](bool carried) mutable {
    // The map moves only once its import has stopped and its connections are closed.
    bool map_stayed = false;
    auto renamed = profiles::rename(from, std::move(profile), [&](const std::string& key) {
      map::close_map(state.maps, key);
      auto file = map::map_file(data_folder(), key);
      map_stayed = file && !map::release_file(state.maps, *file);
      return !map_stayed;
    });
    if (!renamed) {
      if (carried) creds::remove(new_name, [](base::Status) {});
      return answer(base::err(renamed.take_error()));
    }
    Outcome outcome = map_stayed ? Outcome(base::err(map_stayed_text(old_name))) : json_null();
    if (!carried) return answer(std::move(outcome));
    creds::remove(old_name, [answer, old_name, outcome = std::move(outcome)](base::Status cleared) mutable {
      // The world is renamed; a login left under the old name is cleared when a world of it is made.
      if (!cleared)
        logs::warn("brask::profiles", "a renamed world's login stayed under its old name", {logs::text("error", cleared.error())});
      answer(std::move(outcome));
    });
  };
  creds::get(old_name, [answer, new_name, finish = std::move(finish)](creds::LoginRead login) mutable {
    // A login that is there but cannot be read would stay behind: the rename waits for a keychain that answers.
    if (!login && !creds::is_unavailable(login.error())) return answer(base::err(login.take_error()));
    std::optional<creds::Login> carried;
    if (login) carried = std::move(*login);
    clear_left_login(new_name, [answer, new_name, carried = std::move(carried), finish = std::move(finish)](
                                   base::Status cleared) mutable {
      if (!cleared) return answer(base::err(cleared.take_error()));
      if (!carried) return finish(false);
      creds::set(new_name, carried->username, carried->password,
                 [answer, new_name, finish = std::move(finish)](base::Status stored) mutable {
                   if (!stored) {
                     creds::remove(new_name, [](base::Status) {});
                     return answer(base::err(stored.take_error()));
                   }
                   finish(true);
                 });
    });
  });
}

void set_credentials(Later answer, ConnState&, std::string name, std::string username, std::string password) {
  creds::set(std::move(name), std::move(username), std::move(password),
             [answer = std::move(answer)](base::Status stored) { answer(done(std::move(stored))); });
}

void credential_status(Later answer, ConnState&, std::string name) {
  creds::get(std::move(name), [answer = std::move(answer)](creds::LoginRead login) {
    if (!login) {
      if (creds::is_unavailable(login.error())) return answer(json_bool(false));
      return answer(base::err(login.take_error()));
    }
    answer(json_bool(login->has_value()));
  });
}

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

void import_profile(Later answer, ConnState&, std::string path, bool confirm, std::optional<std::string> rename) {
  auto text = bundle::read_file(path);
  if (!text) return answer(base::err(text.take_error()));
  auto world = bundle::from_json(*text);
  if (!world) return answer(base::err(world.take_error()));
  if (rename && !base::is_blank(*rename)) world->name = std::string(base::trim_space(*rename));
  auto stored = profiles::list();
  if (!stored) return answer(base::err(stored.take_error()));
  bool taken = false;
  for (const auto& other : *stored)
    if (other.name == world->name) taken = true;
  const bundle::ImportPreview preview = bundle::preview(*world, taken);
  if (!confirm) return answer(json::to_compact(preview));
  if (taken)
    return answer(base::err("A world called \"" + world->name + "\" already exists. Give the import another name."));
  const std::string name = world->name;
  if (auto free = profiles::check_target(name); !free) return answer(base::err(free.take_error()));
  clear_left_login(name, [answer = std::move(answer), world = std::move(*world), preview](base::Status cleared) mutable {
    if (!cleared) return answer(base::err(cleared.take_error()));
    if (auto saved = profiles::save(std::move(world)); !saved) return answer(base::err(saved.take_error()));
    answer(json::to_compact(preview));
  });
}

}  // namespace lib::commands
