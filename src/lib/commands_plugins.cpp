#include "lib/commands_plugins.hpp"

namespace lib::commands {

Outcome catalog(ConnState&) { return not_built("catalog"); }
Outcome update_catalogue(ConnState&) { return not_built("update_catalogue"); }
Outcome catalogue_drift(ConnState&, std::string) { return not_built("catalogue_drift"); }
Outcome list_plugins(ConnState&) { return not_built("list_plugins"); }
Outcome session_plugins(ConnState&, SessionId) { return not_built("session_plugins"); }
Outcome refresh_plugins(ConnState&, SessionId) { return not_built("refresh_plugins"); }
Outcome plugin_message(ConnState&, SessionId, std::string, std::string) { return not_built("plugin_message"); }
Outcome plugin_file(ConnState&, std::string, std::string) { return not_built("plugin_file"); }
Outcome pack_plugin(ConnState&, Record<"PackSpec">) { return not_built("pack_plugin"); }
Outcome save_plugin(ConnState&, std::string, Record<"EditSpec">) { return not_built("save_plugin"); }
Outcome plugin_orphans(ConnState&, std::string) { return not_built("plugin_orphans"); }
Outcome derive_capabilities(std::string) { return not_built("derive_capabilities"); }

}  // namespace lib::commands
