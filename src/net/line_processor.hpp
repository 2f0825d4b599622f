#pragma once
// What the session loop does with the finished lines of a chunk: triggers with a window of earlier
// lines, rule scripts, the outbox, and what goes to the page, the transcript and the server. It
// does no I/O: commands come back for the loop to write, delayed items for it to schedule, and
// events go to the loop's EventSink. The loop and brask-replay drive this one component.
//
// Per chunk, holding no lock between the calls:
//   Sends sends = lines.process(std::move(decoded.lines));  // panel events go out meanwhile
//   for (auto& id : lines.switch_off_failing_rules()) disable_rule(id);
//   write each of sends.commands with write_line, in order  // a failure ends the loop: no finish
//   start a task for each of sends.delayed, in order
//   lines.finish(decoded.pending, now);                     // batch, transcript, routed
// When hold_until() passes with no new chunk, and whatever ends the loop: release_all(pending).
// A job or a panel message taken off the outgoing channel: run_job or panel, switch off the
// failing rules, write its commands, then show. The player's input ends an unfinished line first:
// that line is processed and finished like a chunk of its own, with nothing pending.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/locked.hpp"
#include "model/line.hpp"
#include "seam/charset.hpp"
#include "seam/log_note.hpp"
#include "seam/scripts.hpp"
#include "seam/wire.hpp"
#include "outbox/outbox.hpp"
#include "trigger/effects.hpp"
#include "trigger/engine.hpp"

namespace net {

using Clock = std::chrono::steady_clock;

// Held lines go out once the game has been quiet this long.
inline constexpr std::chrono::milliseconds hold_back = std::chrono::milliseconds(120);

using RuleCell = std::shared_ptr<base::Locked<trigger::CompiledList>>;

// A command already encoded for the world, to be put on the outgoing channel after its delay.
struct DelayedRaw {
  std::string bytes;
  trigger::Delay delay;
  std::optional<std::string> owner = {};  // the plugin whose rule sent it: dropped if that is gone by then
  friend bool operator==(const DelayedRaw&, const DelayedRaw&) = default;
};
// Commands without a delay come back to be written with the step's others; delayed ones are
// encoded now, in the encoding current at routing, for the loop to queue after their delay.
struct WireSends {
  std::vector<std::string> now;
  std::vector<DelayedRaw> delayed;
};
WireSends wire_sends(std::vector<trigger::Outbound> commands, Encoding encoding, const LogSink& log);

// A rule job with a delay: put on the outgoing channel as a job once the delay has passed.
struct DelayedJob {
  trigger::ScriptJob job;
  trigger::Delay delay;
  friend bool operator==(const DelayedJob&, const DelayedJob&) = default;
};
using Delayed = std::variant<DelayedRaw, DelayedJob>;

// What the loop must do for the server after a chunk's lines, in this order.
struct Sends {
  std::vector<std::string> commands;  // written now, each encoded in the encoding current then
  std::vector<Delayed> delayed;       // one task each, in order
  friend bool operator==(const Sends&, const Sends&) = default;
};

// Where line processing sends what the page and the transcript get. The loop's implementation
// forwards wire() to its Out, which also writes a batch's lines to the transcript.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void wire(Wire event) = 0;
  // A line that only a pane shows: no batch will carry it, so the transcript gets it here.
  virtual void transcript(const model::Line& line) = 0;
};

// What one job from the outgoing channel produced, its panel messages already sent.
struct JobOutput {
  Sends sends;
  std::vector<model::Line> injected;
  std::vector<PaneLine> pane_lines;
  bool gagged = false;  // there is no current line to remove
};

class LineProcessor {
 public:
  struct Cells {
    RuleCell triggers;  // lock "triggers"
    RuleCell aliases;   // lock "aliases"; taken only to switch off failing rules
    std::shared_ptr<Charset> charset;
  };

  LineProcessor(Cells cells, EventSink& events, std::unique_ptr<ScriptHost> scripts, LogSink log = {});

  // Every finished line of a chunk, in order; the last call is followed by finish.
  Sends process(std::vector<model::Line> lines);
  // Releases what need not be held, sets hold_until and sends the batch (when anything was
  // released or a line is pending) and one routed event per pane.
  void finish(std::optional<model::Line> pending, Clock::time_point now);
  // Everything still held, in one batch; clears hold_until.
  void release_all(std::optional<model::Line> pending);
  std::optional<Clock::time_point> hold_until() const { return hold_until_; }

  // Switches off, in the triggers and then the aliases, every rule whose code reached the
  // failure limit; returns their ids, in order, for the world to be saved. Called after every run,
  // whatever started it, so a rule typed or fired again finds itself off.
  std::vector<std::string> switch_off_failing_rules();

  // A job from the outgoing channel: runs it now, sends its panel messages and routes its emits.
  JobOutput run_job(const trigger::ScriptJob& job);
  // A message from a plugin's panel, run by its panel handler with the plugin as the owner of
  // what it asks for; nothing when the host had nowhere to deliver it.
  std::optional<JobOutput> panel(std::string_view plugin, std::string_view body);
  // Any run's output resolved for a caller outside the line step, such as a panel handler's.
  JobOutput resolve(ResolvedOut out, std::string_view owner);
  // After the job's commands were written: its lines in one batch, then each pane line to the
  // transcript and in a routed event of its own.
  void show(JobOutput output, std::optional<model::Line> pending);

  ScriptHost& scripts() { return *scripts_; }
  ScriptFailures& failures() { return failures_; }

 private:
  void run_now(const trigger::ScriptJob& job, std::optional<model::Line>& shown);
  // Commands without a delay go to `now`; the others are encoded at once, so a change of encoding
  // during the delay does not reach them.
  void schedule(std::vector<trigger::Outbound>& commands, std::vector<std::string>& now, std::vector<Delayed>& later);

  Cells cells_;
  EventSink& events_;
  std::unique_ptr<ScriptHost> scripts_;
  LogSink log_;
  outbox::Outbox outbox_;
  std::vector<model::Line> history_;  // oldest first, as the lines arrived
  model::Line arrived_;               // the current line as it arrived, then the one that left
  std::optional<Clock::time_point> hold_until_;
  ScriptFailures failures_;
  // Scratch kept between chunks so a line allocates only for what its rules produce.
  std::vector<trigger::Outbound> sends_;
  std::vector<trigger::ScriptJob> jobs_;
  std::vector<trigger::Routed> routes_;
  std::vector<model::Line> extra_;
  std::vector<Delayed> delayed_;
};

}  // namespace net
