#pragma once
// The world store, its per-world switches, export and import, and the login credentials.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "profiles/profile.hpp"

namespace lib::commands {

// The commands that reach the keychain answer later, once it has answered.

Outcome list_profiles(ConnState&);
// The world files list_profiles skips: [{file, error, name}], by file name; `name` is the world
// name delete_profile removes the file by, or null.
Outcome unreadable_profiles(ConnState&);
// One stored world, as list_profiles would give it.
Outcome get_profile(ConnState&, std::string name);
// With `keys`, only those top-level keys of `profile` are laid over the stored world, under its
// lock; without, the record is stored whole, and a world that comes into being so starts with no
// login left in the keychain under its name.
void save_profile(Later, ConnState&, profiles::Profile profile, std::optional<std::vector<std::string>> keys);
// The world goes first; a login that could not be removed then is reported.
void delete_profile(Later, ConnState&, std::string name);
// Renames a stored world and carries its login, script data, transcripts and unshared map;
// refused while a tab of the world is open.
void rename_profile(Later, ConnState&, std::string from, profiles::Profile profile);
void set_credentials(Later, ConnState&, std::string name, std::string username, std::string password);
// Whether a login is stored; a keychain failure other than an absent Secret Service fails.
void credential_status(Later, ConnState&, std::string name);
Outcome set_tls(ConnState&, std::string name, bool enabled);
Outcome set_tls_pin(ConnState&, std::string name, std::string fingerprint);
Outcome set_auto_reconnect(ConnState&, std::string name, bool on);
Outcome export_profile(ConnState&, std::string name, std::string path, bool include_login);
void import_profile(Later, ConnState&, std::string path, bool confirm, std::optional<std::string> rename);

}  // namespace lib::commands
