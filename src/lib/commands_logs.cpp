/*
 * Answers the page's log, diagnostics and bug report commands by passing each to logs, diag or
 * support and turning what comes back into JSON.
 */
#include "lib/commands_logs.hpp"

#include "diag/info.hpp"
#include "logs/log.hpp"
#include "support/report.hpp"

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

Outcome report_bug(ConnState&, std::string title, std::string body, bool diag, std::optional<std::string> world, bool log,
                   std::optional<std::string> shown_log) {
  auto filed = support::report_bug({std::move(title), std::move(body), diag, std::move(world), log, std::move(shown_log)},
                                   support::default_service());
  // The report's own error becomes the command's error. On success the text it yields is answered
  // as a JSON string.
  if (!filed) return base::err(filed.take_error());
  return json_text(*filed);
}

}  // namespace lib::commands
