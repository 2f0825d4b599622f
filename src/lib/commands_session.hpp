#pragma once
// The session lifecycle and the send path: connecting a tab, sending typed lines, closing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace lib::commands {

Outcome connect(ConnState&, SessionId sid, std::string host, std::uint16_t port, shell::Channel on_event);
Outcome connect_profile(ConnState&, SessionId sid, std::string name, bool retry, shell::Channel on_event);
Outcome disconnect(ConnState&, SessionId sid);
Outcome close_session(ConnState&, SessionId sid);
Outcome send(ConnState&, SessionId sid, std::string text);
// Without `packages`, every stored package; with it, only what those paths read, each with its
// version, or null when `versions` holds exactly the versions they have now.
Outcome gmcp_state(ConnState&, SessionId sid, std::optional<std::vector<std::string>> packages = std::nullopt,
                   std::optional<std::vector<std::string>> versions = std::nullopt);

}  // namespace lib::commands
