#pragma once
// Installing a session's automation rules, its variables and key macros.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace lib::commands {

Outcome get_vars(ConnState&, SessionId sid);
Outcome set_vars(ConnState&, SessionId sid, RecordList<"Variable"> variables);
Outcome set_input_config(ConnState&, SessionId sid, Record<"InputCfg"> cfg);
Outcome set_triggers(ConnState&, SessionId sid, RecordList<"Trigger"> triggers);
Outcome set_aliases(ConnState&, SessionId sid, RecordList<"Trigger"> aliases);
Outcome set_macros(ConnState&, SessionId sid, RecordList<"Macro"> macros);
Outcome set_timers(ConnState&, SessionId sid, RecordList<"Timer"> timers);
Outcome fire_macro(ConnState&, SessionId sid, std::string key);

}  // namespace lib::commands
