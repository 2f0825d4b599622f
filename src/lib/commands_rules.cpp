#include "lib/commands_rules.hpp"

namespace lib::commands {

Outcome get_vars(ConnState&, SessionId) { return not_built("get_vars"); }
Outcome set_vars(ConnState&, SessionId, std::vector<vars::Variable>) { return not_built("set_vars"); }
Outcome set_input_config(ConnState& state, SessionId sid, input::InputCfg cfg) {
  const auto s = session(state, sid);
  *s->input.lock() = std::move(cfg);
  return json_null();
}

namespace {

// The rules left out, so the page can name them; a bad pattern is still saved with the world.
Outcome left_out(const std::vector<trigger::CompileProblem>& problems) {
  Json out = Json::array();
  for (const auto& p : problems) out.push_back({{"id", p.id}, {"error", p.error}});
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// "plugin rules" is held while compiling and while the new list is swapped in, so a plugin
// refresh cannot slip its rules between the two. The installed list lends its compiled patterns,
// so switching one rule of thousands does not compile the others again.
Outcome set_triggers(ConnState& state, SessionId sid, std::vector<trigger::Trigger> triggers) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  const trigger::CompiledList previous = *s->triggers->lock();
  std::vector<trigger::CompileProblem> problems;
  trigger::CompiledList compiled = trigger::compile_with(triggers, plugin_rules->triggers, trigger::Prefiltered::yes,
                                                         {&previous, &problems});
  *s->triggers->lock() = std::move(compiled);
  return left_out(problems);
}

Outcome set_aliases(ConnState& state, SessionId sid, std::vector<trigger::Trigger> aliases) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  const trigger::CompiledList previous = *s->aliases->lock();
  std::vector<trigger::CompileProblem> problems;
  trigger::CompiledList compiled = trigger::compile_with(aliases, plugin_rules->aliases, trigger::Prefiltered::no,
                                                         {&previous, &problems});
  *s->aliases->lock() = std::move(compiled);
  return left_out(problems);
}
Outcome set_macros(ConnState&, SessionId, std::vector<macros::Macro>) { return not_built("set_macros"); }
Outcome set_timers(ConnState&, SessionId, std::vector<timer::Timer>) { return not_built("set_timers"); }
Outcome fire_macro(ConnState&, SessionId, std::string) { return not_built("fire_macro"); }

}  // namespace lib::commands
