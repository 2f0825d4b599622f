#pragma once
// Application settings, the page's language, the data folder and the session's character set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "settings/settings.hpp"

namespace lib::commands {

Outcome get_settings(ConnState&);
// A settings file that could not be read: {error, kept}, the name the next save keeps it under;
// null when the file reads or is missing.
Outcome settings_problem(ConnState&);
Outcome save_settings(ConnState&, settings::Settings settings);
Outcome set_ui_locale(std::string code);
Outcome working_dir(ConnState&);
Outcome list_encodings();
Outcome set_encoding(ConnState&, SessionId sid, std::optional<std::string> name);

}  // namespace lib::commands
