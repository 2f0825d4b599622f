#pragma once
// One script run: a job in one state, under the size and time limits, with the Lua API installed
// for that run only. What the script asked for comes back as a ScriptOut; a failed run gives its
// error, and everything it queued is dropped (what it did at once stays done).

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "seam/feeds.hpp"
#include "script/caps.hpp"
#include "script/out.hpp"
#include "script/state.hpp"
#include "trigger/effects.hpp"
#include "vars/vars.hpp"

namespace db {
class Store;
}

namespace script {

inline constexpr std::size_t max_code_bytes = 65536;

// The session's parts a run borrows for its length.
struct Context {
  db::Store& store;
  base::Locked<vars::Vars>& vars;
  const net::Feeds& feeds;
  // False for a run whose output nobody sees (a plugin's start-up): the shared-database notice
  // then stays in the store for the caller to show.
  bool output_shown = true;
};

struct CodeJob {};
struct InputJob {
  std::string_view input;
};
struct PanelJob {};
using Job = std::variant<CodeJob, InputJob, PanelJob>;

// message: JSON text for the `message` global and the handler's argument.
// A panic raised by a session lock inside the run comes out as that panic, after the clean-up.
base::Result<ScriptOut> run_inner(State& state, const Context& context, std::string_view code,
                                  const trigger::Matches* captures, Caps caps,
                                  std::optional<std::string_view> message, Job job);

// The plugin's handler for the input, or an empty result when it registered none.
base::Result<ScriptOut> deliver_input(State& state, const Context& context, Caps caps, std::string_view input,
                                      std::string_view message);
// The plugin's panel handler, or an empty result when it registered none.
base::Result<ScriptOut> deliver_panel(State& state, const Context& context, Caps caps, std::string_view message);

// Moves the store's pending shared-database notice into the run's output as a dimmed note. A run
// that fails after taking it gives it back to the store.
void warn_once(db::Store& store, ScriptOut& out);

}  // namespace script
