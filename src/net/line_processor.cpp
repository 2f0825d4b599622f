#include "net/line_processor.hpp"

#include <algorithm>
#include <utility>

namespace net {

LineProcessor::LineProcessor(Cells cells, EventSink& events, std::unique_ptr<ScriptHost> scripts, LogSink log)
    : cells_(std::move(cells)), events_(events), scripts_(std::move(scripts)), log_(std::move(log)) {}

Sends LineProcessor::process(std::vector<model::Line> lines) {
  for (auto& line : lines) {
    std::uint32_t retract = 0;
    jobs_.clear();
    std::optional<model::Line> shown;
    {
      auto list = cells_.triggers->lock();
      // Computed per line, so a list installed between two lines takes effect at once.
      const std::size_t hold = list->max_window() - 1u;
      // Copy-assigning into the slot of the line that leaves the history reuses its buffers.
      if (hold > 0) arrived_ = line;
      shown = trigger::apply(*list, std::move(line), history_, sends_, jobs_, routes_, retract);
      if (retract > 0) outbox_.retract(retract);
      if (hold == 0) {
        history_.clear();
      } else if (history_.size() < hold) {
        history_.push_back(std::move(arrived_));
      } else {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - hold));
        std::rotate(history_.begin(), history_.begin() + 1, history_.end());
        std::swap(history_.back(), arrived_);
      }
    }
    // Scripts run with no session lock held: the Lua API takes its own.
    extra_.clear();
    for (auto& job : jobs_) {
      if (job.delay) {
        const trigger::Delay delay = *job.delay;
        delayed_.push_back(DelayedJob{std::move(job), delay});
      } else {
        run_now(job, shown);
      }
    }
    // A gagged line keeps its server slot, so a later multi-line gag still counts it.
    outbox_.push_server(std::move(shown));
    for (auto& line : extra_) outbox_.push(std::move(line));
  }

  Sends out;
  schedule(sends_, out.commands, delayed_);
  out.delayed = std::exchange(delayed_, {});
  return out;
}

WireSends wire_sends(std::vector<trigger::Outbound> commands, Encoding encoding, const LogSink& log) {
  WireSends sends;
  for (auto& command : commands) {
    if (!command.delay) {
      sends.now.push_back(std::move(command.text));
      continue;
    }
    if (auto bytes = encoded(command.text, encoding, log))
      sends.delayed.push_back(DelayedRaw{std::move(*bytes), *command.delay, std::move(command.owner)});
  }
  return sends;
}

void LineProcessor::schedule(std::vector<trigger::Outbound>& commands, std::vector<std::string>& now,
                             std::vector<Delayed>& later) {
  // Most lines send nothing: they take no charset lock.
  if (commands.empty()) return;
  WireSends split = wire_sends(std::exchange(commands, {}), cells_.charset->get(), log_);
  for (auto& text : split.now) now.push_back(std::move(text));
  for (auto& item : split.delayed) later.push_back(std::move(item));
}

void LineProcessor::run_now(const trigger::ScriptJob& job, std::optional<model::Line>& shown) {
  JobOutput out = resolve(net::run_job(*scripts_, job, failures_, log_), job.owner.value_or(""));
  for (auto& command : out.sends.commands) sends_.push_back(trigger::Outbound::now(std::move(command)));
  for (auto& item : out.sends.delayed) delayed_.push_back(std::move(item));
  // Once gagged the line stays gagged, whatever later jobs of it do.
  if (out.gagged) shown.reset();
  for (auto& line : out.injected) extra_.push_back(std::move(line));
  for (auto& pane : out.pane_lines) routes_.push_back(trigger::Routed{std::move(pane.pane), std::move(pane.line), false});
}

JobOutput LineProcessor::resolve(ResolvedOut out, std::string_view owner) {
  for (auto& message : out.panel_messages) events_.wire(wire::Panel{std::string(owner), std::move(message)});
  JobOutput job;
  job.sends.commands = std::move(out.to_send);
  job.injected = std::move(out.injected);
  job.pane_lines = std::move(out.pane_lines);
  job.gagged = out.gagged;
  if (out.emits.empty()) return job;
  Delivered delivered = scripts_->deliver(owner, out.emits);
  for (auto& panel : delivered.panels) events_.wire(std::move(panel));
  schedule(delivered.commands, job.sends.commands, job.sends.delayed);
  for (auto& line : delivered.injected) job.injected.push_back(std::move(line));
  for (auto& pane : delivered.pane_lines) job.pane_lines.push_back(std::move(pane));
  return job;
}

JobOutput LineProcessor::run_job(const trigger::ScriptJob& job) {
  return resolve(net::run_job(*scripts_, job, failures_, log_), job.owner.value_or(""));
}

std::optional<JobOutput> LineProcessor::panel(std::string_view plugin, std::string_view body) {
  auto out = scripts_->panel(plugin, body);
  if (!out) return std::nullopt;
  return resolve(std::move(*out), plugin);
}

void LineProcessor::show(JobOutput output, std::optional<model::Line> pending) {
  // These lines never pass the outbox: they go out ahead of anything still held.
  if (!output.injected.empty()) events_.wire(wire::Batch{std::move(output.injected), std::move(pending)});
  for (auto& pane : output.pane_lines) {
    events_.transcript(pane.line);
    events_.wire(wire::Routed{std::move(pane.pane), {std::move(pane.line)}});
  }
}

void LineProcessor::finish(std::optional<model::Line> pending, Clock::time_point now) {
  std::vector<model::Line> released;
  {
    auto list = cells_.triggers->lock();
    released = outbox_.release(list->max_window() - 1u);
  }
  if (outbox_.empty())
    hold_until_.reset();
  else
    hold_until_ = now + hold_back;
  if (!released.empty() || pending) events_.wire(wire::Batch{std::move(released), std::move(pending)});

  // A line kept in the main output reaches the transcript with its batch; the others only here.
  for (const auto& route : routes_)
    if (!route.keep) events_.transcript(route.line);
  std::vector<wire::Routed> panes;
  for (auto& route : routes_) {
    auto it = panes.begin();
    while (it != panes.end() && it->pane != route.pane) ++it;
    if (it == panes.end()) it = panes.insert(it, wire::Routed{std::move(route.pane), {}});
    it->lines.push_back(std::move(route.line));
  }
  routes_.clear();
  for (auto& pane : panes) events_.wire(std::move(pane));
}

void LineProcessor::release_all(std::optional<model::Line> pending) {
  hold_until_.reset();
  std::vector<model::Line> released = outbox_.release(0);
  if (!released.empty()) events_.wire(wire::Batch{std::move(released), std::move(pending)});
}

std::vector<std::string> LineProcessor::switch_off_failing_rules() {
  std::vector<std::string> ids = std::exchange(failures_.to_disable, {});
  for (const auto& id : ids) {
    // Read and replace within one hold, so a list installed meanwhile is the one switched.
    {
      auto list = cells_.triggers->lock();
      *list = list->switched_off(id);
    }
    {
      auto list = cells_.aliases->lock();
      *list = list->switched_off(id);
    }
  }
  return ids;
}

}  // namespace net
