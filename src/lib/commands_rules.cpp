#include "lib/commands_rules.hpp"

namespace lib::commands {

Outcome get_vars(ConnState&, SessionId) { return not_built("get_vars"); }
Outcome set_vars(ConnState&, SessionId, std::vector<vars::Variable>) { return not_built("set_vars"); }
Outcome set_input_config(ConnState&, SessionId, input::InputCfg) { return not_built("set_input_config"); }
Outcome set_triggers(ConnState&, SessionId, std::vector<trigger::Trigger>) { return not_built("set_triggers"); }
Outcome set_aliases(ConnState&, SessionId, std::vector<trigger::Trigger>) { return not_built("set_aliases"); }
Outcome set_macros(ConnState&, SessionId, std::vector<macros::Macro>) { return not_built("set_macros"); }
Outcome set_timers(ConnState&, SessionId, std::vector<timer::Timer>) { return not_built("set_timers"); }
Outcome fire_macro(ConnState&, SessionId, std::string) { return not_built("fire_macro"); }

}  // namespace lib::commands
