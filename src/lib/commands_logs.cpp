#include "lib/commands_logs.hpp"

namespace lib::commands {

Outcome diag_info(ConnState&) { return not_built("diag_info"); }
Outcome log_tail() { return not_built("log_tail"); }
Outcome log_ui(std::string) { return not_built("log_ui"); }
Outcome log_ui_error(std::string) { return not_built("log_ui_error"); }
Outcome log_level_is_ours() { return not_built("log_level_is_ours"); }
Outcome report_bug(ConnState&, std::string, std::string, bool, std::optional<std::string>, bool) { return not_built("report_bug"); }

}  // namespace lib::commands
