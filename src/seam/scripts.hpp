#pragma once
// What the connection layer needs of scripts. The Lua host implements ScriptHost; the loop runs
// every rule's code through run_job, which owns what is the same for every host: counting a
// rule's failures in a row, the error lines the player sees, and the ids of rules to switch off.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/line.hpp"
#include "seam/log_note.hpp"
#include "seam/wire.hpp"
#include "trigger/effects.hpp"

namespace net {

struct PaneLine {
  std::string pane;
  model::Line line;
  friend bool operator==(const PaneLine&, const PaneLine&) = default;
};

// One message a script announced on one of its plugin's outputs.
struct Emit {
  std::string output;
  std::string json;  // the value as JSON text
  friend bool operator==(const Emit&, const Emit&) = default;
};

// What one run asked for, its requests turned into lines and commands.
struct ResolvedOut {
  std::vector<std::string> to_send;       // commands queued with Send, in order
  std::vector<model::Line> injected;      // Echo and Note lines
  std::vector<PaneLine> pane_lines;       // EchoTo lines
  std::vector<std::string> panel_messages;  // JSON texts for the owner's panel
  std::vector<Emit> emits;
  bool gagged = false;
  friend bool operator==(const ResolvedOut&, const ResolvedOut&) = default;
};

// What carrying a run's emits along the world's wires produced.
struct Delivered {
  std::vector<trigger::Outbound> commands;  // those with a delay are encoded when they come back
  std::vector<model::Line> injected;
  std::vector<PaneLine> pane_lines;
  std::vector<wire::Panel> panels;    // each sent at once
  friend bool operator==(const Delivered&, const Delivered&) = default;
};

// How one job's code went.
struct ScriptRun {
  // There was no state to run it in (no Lua, or its plugin did not start): nothing happens and
  // nothing is counted. The host has logged whatever it had to say.
  struct NotRun {
    friend bool operator==(const NotRun&, const NotRun&) = default;
  };
  struct Failed {
    std::string error;  // shown to the player
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<ResolvedOut, NotRun, Failed> value;
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Runs the job's code once: in the state of the plugin named by its owner (compared byte-wise,
  // first in start order) with that plugin's capabilities, or in the session's own state with all
  // of them. Never throws.
  virtual ScriptRun run(const trigger::ScriptJob& job) = 0;
  // Carries emits along the world's wires; `from` is the emitting plugin's id, "" for the world's
  // own scripts.
  virtual Delivered deliver(std::string_view from, const std::vector<Emit>& emits) = 0;
  // A message from a plugin's panel to its panel handler; nothing when the body is not JSON, the
  // plugin is not running or its handler failed (the host logs that).
  virtual std::optional<ResolvedOut> panel(std::string_view plugin, std::string_view body) = 0;
};

// The host of a session without Lua: the world's own code does nothing and says nothing; a
// plugin's rule cannot have its plugin running, so it is logged and not run.
class NoScripts final : public ScriptHost {
 public:
  explicit NoScripts(LogSink log = {}) : log_(std::move(log)) {}
  ScriptRun run(const trigger::ScriptJob& job) override;
  Delivered deliver(std::string_view, const std::vector<Emit>&) override { return {}; }
  std::optional<ResolvedOut> panel(std::string_view, std::string_view) override { return std::nullopt; }

 private:
  LogSink log_;
};

// A rule whose code fails this many times in a row is switched off; the message names the number.
inline constexpr unsigned script_failure_limit = 5;

// Belongs to one connection: counts start afresh with the next.
struct ScriptFailures {
  std::map<std::string, unsigned, std::less<>> in_a_row;  // by rule id
  std::vector<std::string> to_disable;                    // in the order they reached the limit
};

// Runs one job through the host and never fails: a failed run gives only its error line (and, at
// the limit, the line saying the rule was switched off) as display lines.
ResolvedOut run_job(ScriptHost& host, const trigger::ScriptJob& job, ScriptFailures& failures, const LogSink& log);

}  // namespace net
