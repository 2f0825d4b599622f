#include "lib/commands_session.hpp"

namespace lib::commands {

Outcome connect(ConnState&, SessionId, std::string, std::uint16_t, shell::Channel) { return not_built("connect"); }
Outcome connect_profile(ConnState&, SessionId, std::string, bool, shell::Channel) { return not_built("connect_profile"); }
Outcome disconnect(ConnState&, SessionId) { return not_built("disconnect"); }
Outcome close_session(ConnState&, SessionId) { return not_built("close_session"); }
Outcome send(ConnState&, SessionId, std::string) { return not_built("send"); }
Outcome gmcp_state(ConnState&, SessionId) { return not_built("gmcp_state"); }

}  // namespace lib::commands
