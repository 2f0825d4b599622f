#include "lib/commands_logs.hpp"

#include "diag/info.hpp"
#include "logs/log.hpp"

namespace lib::commands {

Outcome diag_info(ConnState&) { return diag::to_json(diag::info()); }

Outcome log_tail() { return json_text(logs::tail()); }

Outcome log_ui(std::string text) {
  logs::log_ui(text);
  return json_null();
}

Outcome log_ui_error(std::string text) {
  logs::log_ui_error(text);
  return json_null();
}

Outcome log_level_is_ours() { return json_bool(logs::log_level_is_ours()); }

Outcome report_bug(ConnState&, std::string, std::string, bool, std::optional<std::string>, bool) {
  return not_built("report_bug");
}

}  // namespace lib::commands
