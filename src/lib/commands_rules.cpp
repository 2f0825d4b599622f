#include "lib/commands_rules.hpp"

#include "json/codec.hpp"
#include "lib/dispatch.hpp"
#include "lib/macro_items.hpp"
#include "lib/timers.hpp"
#include "macros/matching.hpp"
#include "vars/vars.hpp"

namespace lib::commands {

Outcome get_vars(ConnState& state, SessionId sid) {
  const auto s = session(state, sid);
  const auto snapshot = s->vars->lock()->snapshot();
  return json::to_compact(snapshot);
}

// The list replaces the store whole, without limits, and is marked for the next save, so a
// running connection writes it back into the world.
Outcome set_vars(ConnState& state, SessionId sid, std::vector<vars::Variable> variables) {
  const auto s = session(state, sid);
  auto fresh = vars::Vars::from(variables);
  fresh.dirty = true;
  *s->vars->lock() = std::move(fresh);
  return json_null();
}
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

// "plugin rules" is held while compiling and while the new list is swapped in, so a plugin
// refresh cannot slip its rules between the two. The installed list lends its compiled patterns,
// so switching one rule of thousands does not compile the others again.
template <auto list, auto plugin_list, trigger::Prefiltered prefiltered>
Outcome install_rules(ConnState& state, SessionId sid, std::vector<trigger::Trigger> rules) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  auto& cell = *((*s).*list);
  const trigger::CompiledList previous = *cell.lock();
  std::vector<trigger::CompileProblem> problems;
  trigger::CompiledList compiled =
      trigger::compile_with(std::move(rules), (*plugin_rules).*plugin_list, prefiltered, {&previous, &problems, &s->prefilters});
  *cell.lock() = std::move(compiled);
  return left_out(problems);
}

}  // namespace

Outcome set_triggers(ConnState& state, SessionId sid, std::vector<trigger::Trigger> triggers) {
  return install_rules<&Session::triggers, &plugin::Rules::triggers, trigger::Prefiltered::yes>(state, sid,
                                                                                              std::move(triggers));
}

Outcome set_aliases(ConnState& state, SessionId sid, std::vector<trigger::Trigger> aliases) {
  return install_rules<&Session::aliases, &plugin::Rules::aliases, trigger::Prefiltered::no>(state, sid,
                                                                                           std::move(aliases));
}
Outcome set_macros(ConnState& state, SessionId sid, std::vector<macros::Macro> list) {
  const auto s = session(state, sid);
  auto plugin_rules = s->plugin_rules.lock();
  for (auto& m : list) m.owner.reset();
  list.insert(list.end(), plugin_rules->macros.begin(), plugin_rules->macros.end());
  *s->macros.lock() = std::move(list);
  return json_null();
}

Outcome set_timers(ConnState& state, SessionId sid, std::vector<timer::Timer> timers) {
  const auto s = session(state, sid);
  std::optional<net::OutgoingSender> sender = s->conn.lock()->sender;
  {
    auto plugin_rules = s->plugin_rules.lock();
    timers.insert(timers.end(), plugin_rules->timers.begin(), plugin_rules->timers.end());
  }
  if (sender)
    respawn_timers(state, *s, timers, std::move(*sender));
  else
    abort_timers(*s);
  return json_null();
}

Outcome fire_macro(ConnState& state, SessionId sid, std::string key) {
  const auto s = session(state, sid);
  const net::Encoding encoding = s->charset->get();
  base::Result<DispatchList> items = DispatchList{};
  {
    auto list = s->macros.lock();
    const auto fired = macros::matching(*list, key);
    if (fired.empty()) return json_bool(false);
    auto aliases = s->aliases->lock();
    items = macro_items(fired, *aliases, encoding);
  }
  if (!items) return base::err(items.take_error());
  auto sent = dispatch(state.runtime, *s, from_player(std::move(*items)));
  if (!sent) return base::err(sent.take_error());
  return json_bool(true);
}

}  // namespace lib::commands
