#include "lib/timers.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/space.hpp"
#include "lib/macro_items.hpp"
#include "lib/timer_clock.hpp"
#include "lib/write_backs.hpp"
#include "logs/log.hpp"
#include "net/pump.hpp"
#include "profiles/store.hpp"
#include "timer/schedule.hpp"
#include "timer/task.hpp"

namespace lib {
namespace {

bool runnable(const timer::Timer& t) {
  if (!t.enabled || base::is_blank(t.command)) return false;
  if (t.mode == timer::Mode::at) return timer::parse_at(t.at).has_value();
  return std::isfinite(t.interval_secs) && t.interval_secs >= timer::min_interval_secs &&
         t.interval_secs <= timer::max_interval_secs;
}

// The items one firing queues, prepared once: the timer never passes through the aliases or the
// typed-line expansion. A plugin's lines carry its id, so a firing queued just before the plugin
// is switched off is not sent.
std::vector<net::Outgoing> payload(const timer::Timer& t, net::Encoding encoding, const net::LogSink& log) {
  std::vector<net::Outgoing> items;
  if (t.code) {
    items.push_back({net::Outgoing::Job{
        trigger::ScriptJob{t.command, {}, trigger::RuleRef{t.id, t.name}, t.owner, std::nullopt}}});
    return items;
  }
  for (std::string_view line : command_lines(t.command))
    if (auto bytes = net::encoded(line, encoding, log)) items.push_back({net::Outgoing::Raw{std::move(*bytes), t.owner}});
  return items;
}

std::shared_ptr<timer::Clock> clock_of(ConnState& state) {
  return state.timer_clock ? state.timer_clock : runtime_clock(state.runtime);
}

}  // namespace

void abort_timers(Session& session) {
  std::vector<std::shared_ptr<timer::Task>> tasks;
  {
    auto held = session.timers.lock();
    tasks.swap(*held);
  }
  for (auto& task : tasks) task->stop();
}

void respawn_timers(ConnState& state, Session& session, const std::vector<timer::Timer>& timers,
                    net::OutgoingSender sender) {
  abort_timers(session);
  const net::Encoding encoding = session.charset->get();
  const auto clock = clock_of(state);
  const net::LogSink log = net::pipeline_log();
  // Held while every task starts, so a stop that comes meanwhile cannot miss one.
  auto tasks = session.timers.lock();
  for (const auto& t : timers) {
    if (!runnable(t)) continue;
    auto items = payload(t, encoding, log);
    if (items.empty()) continue;
    const profiles::WorldRef world = t.owner ? profiles::WorldRef{} : *session.world.lock();
    timer::Firing firing{
        [items = std::move(items), held = sender]() {
          for (const auto& item : items)
            if (!held.send(item)) return false;
          return true;
        },
        [world, id = t.id, delete_after = t.delete_after] { retire_timer(world, id, delete_after); }};
    tasks->push_back(timer::Task::start(clock, t, std::move(firing)));
  }
}

}  // namespace lib
