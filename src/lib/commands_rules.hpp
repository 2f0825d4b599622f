/*
 * Declares the commands that replace a session's rules, variables and input settings, and the one
 * that fires a macro by its key.
 */
#pragma once
// Installing a session's automation rules, its variables and key macros.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/record.hpp"
#include "lib/command.hpp"
#include "macros/record.hpp"
#include "timer/record.hpp"
#include "trigger/record.hpp"
#include "vars/record.hpp"

namespace lib::commands {

Outcome get_vars(ConnState&, SessionId sid);
Outcome set_vars(ConnState&, SessionId sid, std::vector<vars::Variable> variables);
Outcome set_input_config(ConnState&, SessionId sid, input::InputCfg cfg);
// Answers with the rules that did not compile, an empty array when all did.
Outcome set_triggers(ConnState&, SessionId sid, std::vector<trigger::Trigger> triggers);
Outcome set_aliases(ConnState&, SessionId sid, std::vector<trigger::Trigger> aliases);
Outcome set_macros(ConnState&, SessionId sid, std::vector<macros::Macro> macros);
// Without a connection it only stops the running timers.
Outcome set_timers(ConnState&, SessionId sid, std::vector<timer::Timer> timers);
// Answers false when no macro matches the key.
Outcome fire_macro(ConnState&, SessionId sid, std::string key);

}  // namespace lib::commands
