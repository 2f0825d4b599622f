#pragma once
// The world store, its per-world switches, export and import, and the login credentials.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "profiles/profile.hpp"

namespace lib::commands {

Outcome list_profiles(ConnState&);
Outcome save_profile(ConnState&, profiles::Profile profile);
Outcome delete_profile(ConnState&, std::string name);
// Renames a stored world and carries its login, script data, transcripts and unshared map.
Outcome rename_profile(ConnState&, std::string from, profiles::Profile profile);
Outcome set_credentials(std::string name, std::string username, std::string password);
Outcome credential_status(std::string name);
Outcome set_tls(ConnState&, std::string name, bool enabled);
Outcome set_tls_pin(ConnState&, std::string name, std::string fingerprint);
Outcome set_auto_reconnect(ConnState&, std::string name, bool on);
Outcome export_profile(ConnState&, std::string name, std::string path, bool include_login);
Outcome import_profile(ConnState&, std::string path, bool confirm, std::optional<std::string> rename);

}  // namespace lib::commands
