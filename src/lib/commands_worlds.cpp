#include "lib/commands_worlds.hpp"

namespace lib::commands {

Outcome list_profiles(ConnState&) { return not_built("list_profiles"); }
Outcome save_profile(ConnState&, Record<"Profile">) { return not_built("save_profile"); }
Outcome delete_profile(ConnState&, std::string) { return not_built("delete_profile"); }
Outcome set_credentials(std::string, std::string, std::string) { return not_built("set_credentials"); }
Outcome credential_status(std::string) { return not_built("credential_status"); }
Outcome set_tls(ConnState&, std::string, bool) { return not_built("set_tls"); }
Outcome set_tls_pin(ConnState&, std::string, std::string) { return not_built("set_tls_pin"); }
Outcome set_auto_reconnect(ConnState&, std::string, bool) { return not_built("set_auto_reconnect"); }
Outcome export_profile(ConnState&, std::string, std::string, bool) { return not_built("export_profile"); }
Outcome import_profile(ConnState&, std::string, bool, std::optional<std::string>) { return not_built("import_profile"); }

}  // namespace lib::commands
