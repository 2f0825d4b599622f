/*
 * Runs the world's rule scripts in the main interpreter and a plugin's jobs and handlers in that
 * plugin's own, lending each run the same store, variables and feeds through a Context. Lookups by
 * plugin id go through find, which consults the shared booted list, so a plugin taken out between
 * two calls is refused at the second. Emitted values leave through deliver, whose routing calls
 * back into deliver_input and run_alias_job on this same object. After start-up, a run's output is
 * resolved before it goes back to the caller, and a failure becomes a value or a log note.
 */
#include "scripting/jobs.hpp"

#include <utility>

#include "script/json_lua.hpp"
#include "script/out.hpp"
#include "script/run.hpp"

namespace net {

LuaHost::LuaHost(ScriptParts parts, const std::vector<PluginBoot>& boots, std::vector<model::Line>& notes,
                 LogSink sink, script::RunLimits limits)
    : parts_(std::move(parts)), log_(std::move(sink)) {
  // Failure here is not fatal: main_ stays empty, run answers NotRun for jobs without an owner,
  // and the plugins below still get their own interpreters.
  if (auto made = script::new_lua(limits)) {
    main_ = std::move(made).value();
  } else {
    note(LogLevel::Error, "brask::net", "script interpreter unavailable; scripts disabled this session",
        {{"error", made.error()}});
    notes.push_back(script::plain_line("Scripting is unavailable this session.", true));
  }
  // Start-up output is dropped, so a shared-database notice a plugin's start-up earned is shown
  // with the start-up notes instead.
  script::Context context{*parts_.store, *parts_.vars, parts_.feeds, false};
  for (const auto& boot : boots) {
    auto made = script::new_lua(limits);
    if (!made) {
      note(LogLevel::Error, "brask::net", "a plugin's interpreter would not start", {{"error", made.error()}});
      // The plugin never enters plugins_, so find returns null for its id and its jobs, inputs and
      // panel messages are refused.
      continue;
    }
    Plugin plugin{boot.id, std::move(made).value(), boot.caps};
    if (!boot.messages.empty()) {
      if (auto stored = script::set_messages(plugin.state, boot.messages); !stored) {
        note(LogLevel::Warn, "brask::net", "a plugin's strings would not load",
            {{"plugin", boot.id}, {"error", stored.error()}});
      }
    }
    if (!boot.lua.empty()) {
      // A failed entry script is reported but does not drop the plugin: it is still added below,
      // with whatever the script managed to register before the error.
      auto first = script::run_inner(plugin.state, context, boot.lua, nullptr, boot.caps, std::nullopt,
                                     script::CodeJob{});
      if (!first) {
        note(LogLevel::Warn, "brask::script", "a plugin's script failed to load", {{"error", first.error()}});
        notes.push_back(script::plain_line("A plugin failed to start: " + first.error(), true));
      } else if (!first->emits.empty()) {
        // Nothing is wired up while the plugins are still starting.
        note(LogLevel::Warn, "brask::wire", "emitted while loading, before anything could hear it",
            {{"plugin", boot.id}});
        notes.push_back(script::plain_line(boot.id +
                                               " emitted while starting up, which reaches nothing. Emit from a "
                                               "trigger, a timer or your panel instead.",
                                           true));
      }
    }
    // Moving the plugin moves only the pointer to its Host. The Host stays at its address, which
    // matters because the Lua allocator and the state's extra space both hold that address.
    plugins_.push_back(std::move(plugin));
  }
  // Taken after the loop, so that a notice caused by any of the entry scripts is included.
  if (auto notice = parts_.store->take_notice()) notes.push_back(script::plain_line(std::move(*notice), true));
}

void LuaHost::note(LogLevel level, std::string_view target, std::string message,
                  std::vector<std::pair<std::string_view, std::string>> fields) const {
  if (log_) log_(LogNote{level, target, std::move(message), std::move(fields)});
}

LuaHost::Plugin* LuaHost::find(std::string_view id) {
  // The list's lock is released once this condition is evaluated and is not held while the script
  // runs. A dropped plugin keeps its interpreter in plugins_; it is only hidden here.
  if (parts_.booted && !is_booted(*parts_.booted->lock(), id)) return nullptr;
  for (auto& plugin : plugins_) {
    if (plugin.id == id) return &plugin;
  }
  // Pointers returned above stay valid for the life of the host, since plugins_ grows only in the
  // constructor.
  return nullptr;
}

ScriptRun LuaHost::run(const trigger::ScriptJob& job) {
  script::State* state = nullptr;
  // Full capabilities serve only jobs without an owner; a plugin's job gets the plugin's own set
  // below.
  script::Caps caps = script::Caps::all();
  if (job.owner) {
    Plugin* plugin = find(*job.owner);
    if (!plugin) {
      note(LogLevel::Warn, "brask::script", "a rule outlived its plugin; not run", {{"plugin", *job.owner}});
      return {ScriptRun::NotRun{}};
    }
    state = &plugin->state;
    caps = plugin->caps;
  } else if (main_) {
    state = &*main_;
  } else {
    return {ScriptRun::NotRun{}};
  }
  script::Context context{*parts_.store, *parts_.vars, parts_.feeds};
  auto out = script::run_inner(*state, context, job.source, &job.matches, caps, std::nullopt, script::CodeJob{});
  if (!out) return {ScriptRun::Failed{out.take_error()}};
  return {std::move(out).value().resolve()};
}

std::optional<base::Result<ResolvedOut>> LuaHost::deliver_input(std::string_view id, std::string_view input,
                                                                std::string_view json) {
  // Three outcomes must stay distinct for the router: no value means the plugin is not available,
  // an error means its handler failed, and a result carries output to merge.
  Plugin* plugin = find(id);
  if (!plugin) return std::nullopt;
  script::Context context{*parts_.store, *parts_.vars, parts_.feeds};
  auto out = script::deliver_input(plugin->state, context, plugin->caps, input, json);
  if (!out) return base::Result<ResolvedOut>(base::err(out.take_error()));
  return base::Result<ResolvedOut>(std::move(out).value().resolve());
}

// Failures go to own_failures_ until count_failures_in points failures_ elsewhere; that counter
// must then outlive its use here.
ResolvedOut LuaHost::run_alias_job(const trigger::ScriptJob& job) { return run_job(*this, job, *failures_, log_); }

Delivered LuaHost::deliver(std::string_view from, const std::vector<Emit>& emits) {
  std::vector<Emitted> emitted;
  emitted.reserve(emits.size());
  // Each value is stamped with its emitter's id, because wires are matched on the pair of id and
  // output name.
  for (const auto& e : emits) emitted.push_back(Emitted{std::string(from), e.output, e.json});
  WireOut routed = resolve_wires(*this, *parts_.wires, *parts_.aliases, std::move(emitted), log_);
  // Delays stay with the commands: line processing encodes the delayed ones as it does its own.
  Delivered out;
  out.commands = std::move(routed.commands);
  out.injected = std::move(routed.lines);
  out.pane_lines = std::move(routed.pane_lines);
  out.panels = std::move(routed.panel_messages);
  return out;
}

std::optional<ResolvedOut> LuaHost::panel(std::string_view id, std::string_view body) {
  // Text that is not JSON is refused before any handler sees it, so a malformed message does not
  // count towards the failure limit.
  if (!script::valid_json(body)) return std::nullopt;
  Plugin* plugin = find(id);
  if (!plugin || plugin->panel_off) return std::nullopt;
  script::Context context{*parts_.store, *parts_.vars, parts_.feeds};
  auto out = script::deliver_panel(plugin->state, context, plugin->caps, body);
  if (out) {
    // One success clears the count: two failures, a success and another failure leave it at 1, not
    // 3.
    plugin->panel_failures = 0;
    return std::move(out).value().resolve();
  }
  note(LogLevel::Warn, "brask::script", "a plugin's panel handler failed", {{"plugin", plugin->id}, {"error", out.error()}});
  // As for a rule: a handler that fails every time (the time limit each run, say) would otherwise
  // cost its session a run for every message its panel sends.
  if (++plugin->panel_failures < script_failure_limit) return std::nullopt;
  // The local flag stops panel calls even without a booted list; the shared one tells the list's
  // other readers. Neither affects the plugin's rules or wired inputs.
  plugin->panel_off = true;
  if (parts_.booted) switch_off_panel(*parts_.booted->lock(), plugin->id);
  note(LogLevel::Warn, "brask::script", "a plugin's panel handler was switched off", {{"plugin", plugin->id}});
  switched_off_panels_.push_back(plugin->id);
  return std::nullopt;
}

}  // namespace net
