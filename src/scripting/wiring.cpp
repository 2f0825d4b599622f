/*
 * Routes emitted values through a first-in, first-out queue, so everything a message reaches
 * directly is served before anything those handlers emit in turn. Each message is matched against
 * the wires by emitter and output, then handed to a plugin input or turned into a command, and the
 * output of any script run on the way is merged into one WireOut. Emits from such a run rejoin the
 * queue one hop further on. The hop and delivery limits together make loops between plugins end.
 */
#include "scripting/wiring.hpp"

#include <deque>
#include <utility>

#include "base/space.hpp"
#include "script/json_lua.hpp"
#include "trigger/alias.hpp"

namespace net {

namespace {

// A message waiting to be routed, with the number of wires already passed on the way to it: 0 for
// the caller's own values, 1 for what their handlers emit.
struct Queued {
  Emitted message;
  std::uint32_t hops = 0;
};

void warn(const LogSink& log, std::string message, std::vector<std::pair<std::string_view, std::string>> fields) {
  if (log) log(LogNote{LogLevel::Warn, "brask::wire", std::move(message), std::move(fields)});
}

}  // namespace

WireOut resolve_wires(WireTargets& targets, base::Locked<std::vector<profiles::Wire>>& wires,
                      base::Locked<trigger::CompiledList>& aliases, std::vector<Emitted> emitted, const LogSink& log) {
  WireOut out;
  std::size_t deliveries = 0;
  std::deque<Queued> queue;
  for (auto& e : emitted) queue.push_back(Queued{std::move(e), 0});

  auto merge = [&](ResolvedOut run, const std::string& source, std::uint32_t hops) {
    // Queues no more emits than there are deliveries left, so a handler emitting thousands cannot
    // swell the queue. With 60 of 64 deliveries made, room is 4: four emits are queued and the
    // fifth ends the loop.
    std::size_t room = deliveries < max_wire_deliveries ? max_wire_deliveries - deliveries : 0;
    for (auto& emit : run.emits) {
      if (room-- == 0) break;
      queue.push_back(Queued{Emitted{source, std::move(emit.output), std::move(emit.json)}, hops + 1});
    }
    for (auto& command : run.to_send) out.commands.push_back(trigger::Outbound::now(std::move(command)));
    for (auto& line : run.injected) out.lines.push_back(std::move(line));
    for (auto& pane : run.pane_lines) out.pane_lines.push_back(std::move(pane));
    for (auto& body : run.panel_messages) out.panel_messages.push_back(wire::Panel{source, std::move(body)});
  };

  while (!queue.empty()) {
    // Moved out before the pop, since merge appends to the queue while this entry is still in use.
    Queued entry = std::move(queue.front());
    queue.pop_front();
    if (entry.hops >= max_wire_hops) {
      warn(log, "a wire went round too many times; stopping here", {{"output", entry.message.output}});
      continue;
    }
    if (!script::valid_json(entry.message.json)) continue;
    // Matches are copied so the lock is released before any handler runs; a change to the wires
    // meanwhile applies from the next message.
    std::vector<profiles::Wire> matching;
    {
      auto list = wires.lock();
      for (const auto& w : *list) {
        if (w.from == entry.message.from && w.output == entry.message.output) matching.push_back(w);
      }
    }
    for (const auto& w : matching) {
      // Counted before the attempt, so a missing plugin, a failed input or a blank command uses up
      // a delivery too. The 64th goes through; the 65th ends the whole call, which keeps the
      // output gathered so far and abandons the queue.
      if (++deliveries > max_wire_deliveries) {
        warn(log, "one message reached too many places; stopping here", {{"output", entry.message.output}});
        return out;
      }
      if (const auto* input = std::get_if<profiles::wire_to::Input>(&w.to)) {
        auto delivered = targets.deliver_input(input->plugin, input->input, entry.message.json);
        if (!delivered) continue;
        if (!*delivered) {
          warn(log, "a wired input failed", {{"plugin", input->plugin}, {"error", delivered->error()}});
          continue;
        }
        merge(std::move(**delivered), input->plugin, entry.hops);
        continue;
      }
      const std::string& command = std::get<profiles::wire_to::Command>(w.to).command;
      if (base::is_blank(command)) continue;
      std::optional<trigger::AliasResult> expanded;
      {
        // The lock covers only the expansion, so an alias's script runs without it.
        auto list = aliases.lock();
        expanded = trigger::expand_alias(*list, command);
      }
      if (!expanded) {
        out.commands.push_back(trigger::Outbound::now(command));
      } else if (auto* lines = std::get_if<trigger::AliasLines>(&*expanded)) {
        for (auto& line : lines->lines) out.commands.push_back(std::move(line));
      } else {
        // The alias's own delay is not waited for: a wired command acts at once.
        const auto& job = std::get<trigger::AliasScript>(*expanded).job;
        // Emits of a world alias, which has no owner, carry the empty id and so follow the wires
        // drawn from the world's own scripts.
        merge(targets.run_alias_job(job), job.owner.value_or(""), entry.hops);
      }
    }
  }
  return out;
}

}  // namespace net
