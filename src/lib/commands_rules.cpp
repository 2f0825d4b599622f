#include "lib/commands_rules.hpp"

namespace lib::commands {

Outcome get_vars(ConnState&, SessionId) { return not_built("get_vars"); }
Outcome set_vars(ConnState&, SessionId, std::vector<vars::Variable>) { return not_built("set_vars"); }
Outcome set_input_config(ConnState& state, SessionId sid, input::InputCfg cfg) {
  const auto s = session(state, sid);
  *s->input.lock() = std::move(cfg);
  return json_null();
}

// "plugin rules" is held while compiling and while the new list is swapped in, so a plugin
// refresh cannot slip its rules between the two.
Outcome set_triggers(ConnState& state, SessionId sid, std::vector<trigger::Trigger> triggers) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  trigger::CompiledList compiled = trigger::compile_with(triggers, plugin_rules->triggers);
  *s->triggers->lock() = std::move(compiled);
  return json_null();
}

Outcome set_aliases(ConnState& state, SessionId sid, std::vector<trigger::Trigger> aliases) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  trigger::CompiledList compiled = trigger::compile_with(aliases, plugin_rules->aliases, trigger::Prefiltered::no);
  *s->aliases->lock() = std::move(compiled);
  return json_null();
}
Outcome set_macros(ConnState&, SessionId, std::vector<macros::Macro>) { return not_built("set_macros"); }
Outcome set_timers(ConnState&, SessionId, std::vector<timer::Timer>) { return not_built("set_timers"); }
Outcome fire_macro(ConnState&, SessionId, std::string) { return not_built("fire_macro"); }

}  // namespace lib::commands
