#pragma once
// The log, the page's own log lines, diagnostics and the bug report, which runs on the shared runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace lib::commands {

Outcome diag_info(ConnState&);
Outcome log_tail();
Outcome log_ui(std::string text);
Outcome log_ui_error(std::string text);
Outcome log_level_is_ours();
Outcome report_bug(ConnState&, std::string title, std::string body, bool diag, std::optional<std::string> world, bool log,
                   std::optional<std::string> shown_log);

}  // namespace lib::commands
