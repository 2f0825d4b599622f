/*
 * Declares the commands that list, refresh, message, read and write plugins and query the game
 * catalogue, for the command table to bind by address.
 */
#pragma once
// Plugins, their panels and the game catalogue. update_catalogue runs on the shared runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace lib::commands {

Outcome catalog(ConnState&);
Outcome update_catalogue(ConnState&);
Outcome catalogue_drift(ConnState&, std::string name);
Outcome list_plugins(ConnState&);
Outcome session_plugins(ConnState&, SessionId sid);
Outcome refresh_plugins(ConnState&, SessionId sid);
Outcome plugin_message(ConnState&, SessionId sid, std::string plugin, std::string body);
Outcome plugin_file(ConnState&, std::string id, std::string rel);
// The spec arrives as raw JSON and is read inside the command, which answers a malformed one with
// an error.
Outcome pack_plugin(ConnState&, Record<"PackSpec"> spec);
Outcome save_plugin(ConnState&, std::string id, Record<"EditSpec"> spec);
Outcome plugin_orphans(ConnState&, std::string name);
Outcome derive_capabilities(std::string lua);

}  // namespace lib::commands
