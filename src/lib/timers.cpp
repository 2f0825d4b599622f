#include "lib/timers.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/space.hpp"
#include "lib/macro_items.hpp"
#include "lib/timer_clock.hpp"
#include "lib/write_backs.hpp"
#include "logs/log.hpp"
#include "seam/charset.hpp"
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

// The items one firing queues, prepared at start: the timer never passes through the aliases or the
// typed-line expansion. The lines are encoded again only when the session's character set has changed
// since (a CHARSET agreement, set_encoding), so the next firing speaks it without the wait restarting.
// A plugin's lines carry its id, so a firing queued just before the plugin is switched off is not sent.
class Payload {
 public:
  Payload(const timer::Timer& t, std::shared_ptr<net::Charset> charset, net::LogSink log)
      : owner_(t.owner), charset_(std::move(charset)), log_(std::move(log)) {
    if (t.code) {
      items_.push_back({net::Outgoing::Job{
          trigger::ScriptJob{t.command, {}, trigger::RuleRef{t.id, t.name}, t.owner, std::nullopt}}});
      return;
    }
    for (std::string_view line : command_lines(t.command)) lines_.emplace_back(line);
    encode(charset_->get());
  }

  const std::vector<net::Outgoing>& items() {
    if (!lines_.empty())
      if (const auto now = charset_->get(); now != encoding_) encode(now);
    return items_;
  }

 private:
  // A line the set cannot hold is left out with a warning, once per change of set.
  void encode(net::Encoding encoding) {
    encoding_ = encoding;
    items_.clear();
    for (const auto& line : lines_)
      if (auto bytes = net::encoded(line, encoding, log_)) items_.push_back({net::Outgoing::Raw{std::move(*bytes), owner_}});
  }

  std::vector<std::string> lines_;  // empty for a code timer
  std::optional<std::string> owner_;
  std::shared_ptr<net::Charset> charset_;
  net::LogSink log_;
  net::Encoding encoding_{};
  std::vector<net::Outgoing> items_;
};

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
  const auto clock = clock_of(state);
  const net::LogSink log = net::pipeline_log();
  // Held while every task starts, so a stop that comes meanwhile cannot miss one.
  auto tasks = session.timers.lock();
  for (const auto& t : timers) {
    if (!runnable(t)) continue;
    Payload payload(t, session.charset, log);
    if (payload.items().empty()) continue;
    const profiles::WorldRef world = t.owner ? profiles::WorldRef{} : *session.world.lock();
    timer::Firing firing{
        [payload = std::move(payload), held = sender]() mutable {
          for (const auto& item : payload.items())
            if (!held.send(item)) return false;
          return true;
        },
        [world, id = t.id, delete_after = t.delete_after] { retire_timer(world, id, delete_after); }};
    tasks->push_back(timer::Task::start(clock, t, std::move(firing)));
  }
}

}  // namespace lib
