#pragma once
// The Lua host of one connection, behind the loop's script seam: the session's own state for the
// world's rules and one state per started plugin, and the session parts every run borrows. It
// lives on the connection thread with the loop and is dropped with it, closing the databases.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/locked.hpp"
#include "db/store.hpp"
#include "seam/booted.hpp"
#include "seam/charset.hpp"
#include "seam/feeds.hpp"
#include "seam/log_note.hpp"
#include "seam/scripts.hpp"
#include "scripting/wiring.hpp"
#include "profiles/profile_plugins.hpp"
#include "script/caps.hpp"
#include "script/state.hpp"
#include "trigger/engine.hpp"
#include "vars/vars.hpp"

namespace net {

// One plugin to start in a session.
struct PluginBoot {
  std::string id;
  std::string lua;                              // the entry script, may be empty
  std::map<std::string, std::string> messages;  // translated strings, merged for the page's language
  script::Caps caps;
  std::string digest;  // of the folder as loaded: a later refresh keeps the plugin only while it holds
};

// What a connection's Lua host is made from when its loop starts: the session's script databases,
// which the loop owns from then on and closes at its end, and the plugins to start, in order.
struct ScriptStart {
  std::unique_ptr<db::Store> store;
  std::vector<PluginBoot> boots;
  script::RunLimits limits;
};

// What every run of the connection borrows. The Store belongs to this connection alone.
struct ScriptParts {
  std::unique_ptr<db::Store> store;
  std::shared_ptr<base::Locked<vars::Vars>> vars;
  Feeds feeds;
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires;
  std::shared_ptr<base::Locked<trigger::CompiledList>> aliases;
  std::shared_ptr<Charset> charset;
  // The session's started plugins: one a refresh dropped runs nothing more (no job, panel message
  // or wired delivery), even what was queued or delayed before. None: every plugin started here.
  std::shared_ptr<Booted> booted;
};

class LuaHost final : public ScriptHost, public WireTargets {
 public:
  struct Plugin {
    std::string id;
    script::State state;
    script::Caps caps;
    unsigned panel_failures = 0;  // in a row
    bool panel_off = false;
  };

  // Makes the main state, then each plugin's state in boot order, running its entry script once.
  // What the page is to be told comes back in `notes`, one batch each, before anything is read.
  LuaHost(ScriptParts parts, const std::vector<PluginBoot>& boots, std::vector<model::Line>& notes, LogSink log = {},
          script::RunLimits limits = {});

  ScriptRun run(const trigger::ScriptJob& job) override;
  Delivered deliver(std::string_view from, const std::vector<Emit>& emits) override;

  std::optional<ResolvedOut> panel(std::string_view plugin, std::string_view body) override;

  // Wired commands' alias jobs count their failures with the loop's own rule jobs.
  void count_failures_in(ScriptFailures& failures) { failures_ = &failures; }

  bool has_main() const { return main_.has_value(); }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  db::Store& store() { return *parts_.store; }

  std::optional<base::Result<ResolvedOut>> deliver_input(std::string_view plugin, std::string_view input,
                                                         std::string_view json) override;
  ResolvedOut run_alias_job(const trigger::ScriptJob& job) override;

  // The plugins whose panel handler reached the failure limit since the last call, in order: their
  // panel handlers run no more this connection, and the player is to be told once.
  std::vector<std::string> take_switched_off_panels() { return std::exchange(switched_off_panels_, {}); }

 private:
  Plugin* find(std::string_view id);
  void note(LogLevel level, std::string_view target, std::string message,
           std::vector<std::pair<std::string_view, std::string>> fields = {}) const;

  ScriptParts parts_;
  LogSink log_;
  std::optional<script::State> main_;
  std::vector<Plugin> plugins_;
  ScriptFailures own_failures_;
  ScriptFailures* failures_ = &own_failures_;
  std::vector<std::string> switched_off_panels_;
};

}  // namespace net
