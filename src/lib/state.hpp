#pragma once
// The application state: one ConnState per process, shared by every command, connection thread
// and timer task, and one Session per tab. Each part sits behind its own named lock so a command
// that replaces one part never waits for another.
//
// Lock order: "sessions" is never held while a Session lock is taken; "conn state" is held with
// other Session locks only while a connection starts.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/locked.hpp"
#include "catalog/catalog.hpp"
#include "input/record.hpp"
#include "lib/runtime.hpp"
#include "macros/record.hpp"
#include "map/databases.hpp"
#include "seam/booted.hpp"
#include "seam/charset.hpp"
#include "seam/feeds.hpp"
#include "net/outgoing.hpp"
#include "plugin/rules.hpp"
#include "profiles/profile_plugins.hpp"
#include "profiles/world_ref.hpp"
#include "timer/clock.hpp"
#include "timer/task.hpp"
#include "trigger/engine.hpp"
#include "vars/vars.hpp"

namespace lib {

using SessionId = std::uint32_t;

// The live-connection slot of a session.
struct ConnInner {
  // The sender that commands copy to reach the running connection; none when not connected.
  std::optional<net::OutgoingSender> sender;
  // Raised by one for every new connection and never lowered, so a connection whose run ends
  // clears the slot only while it is still the newest one.
  std::uint64_t generation = 0;
  // Raised by every connect and disconnect: a connect that waits for the keychain goes on only
  // while no later one has come.
  std::uint64_t asked = 0;
};

// Everything one tab's connection needs. Never replaced as a whole: its parts are replaced in
// place. Parts held through shared handles are kept by the connection thread for the whole
// connection, so a replacement through the Session reaches the running loop.
struct Session {
  base::Locked<ConnInner> conn{"conn state"};
  // Compiled triggers and aliases in matching order; replaced whole, never edited.
  std::shared_ptr<base::Locked<trigger::CompiledList>> triggers =
      std::make_shared<base::Locked<trigger::CompiledList>>("triggers");
  std::shared_ptr<base::Locked<trigger::CompiledList>> aliases =
      std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
  // Builds the prefilters of large trigger lists, one at a time; the newest list wins.
  trigger::PrefilterBuilder prefilters;
  // GMCP and MSSP data, under the locks "gmcp" and "mssp".
  net::Feeds feeds;
  // The server has taken over echoing (it sent WILL ECHO and we agreed): typed input is hidden.
  std::shared_ptr<std::atomic<bool>> echo_off = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<net::Charset> charset = std::make_shared<net::Charset>();
  // The live variables; the connection keeps the same cell to watch its dirty flag.
  std::shared_ptr<base::Locked<vars::Vars>> vars =
      std::make_shared<base::Locked<vars::Vars>>("vars");
  // The world's macros followed by the plugins'.
  base::Locked<std::vector<macros::Macro>> macros{"macros"};
  // The stored world this session was started for; no name for a connection to a bare address.
  base::Locked<profiles::WorldRef> world{"world"};
  base::Locked<input::InputCfg> input{"input"};
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires =
      std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires");
  // The merged rules of the plugins started for the connection.
  base::Locked<plugin::Rules> plugin_rules{"plugin rules"};
  // The plugins started for the current connection, in start order; the connection keeps the
  // same cell, so a plugin a refresh drops stops running at once.
  std::shared_ptr<net::Booted> booted = std::make_shared<net::Booted>("booted");
  // The running timer tasks; stopped as a whole on every start, disconnect and close.
  base::Locked<std::vector<std::shared_ptr<timer::Task>>> timers{"timers"};
};

class Connections;
struct ConnectionLimits;

struct ConnState {
  ConnState();
  // Ends the live connections and waits for their threads (bounded) before anything goes.
  ~ConnState();
  ConnState(const ConnState&) = delete;
  ConnState& operator=(const ConnState&) = delete;

  base::Locked<std::map<SessionId, std::shared_ptr<Session>>> sessions{"sessions"};
  base::Locked<map::Databases> maps{"maps"};
  // The game list, parsed once per change of the stored file.
  catalog::Stored catalogue;
  // 0 until the settings are read; the send path reads 0 as its built-in limits.
  std::atomic<std::uint32_t> stack_cap{0};
  std::atomic<std::uint32_t> speedwalk_cap{0};
  // The timers' clock; none: the wall clock and waits on the runtime. Tests put their own here.
  std::shared_ptr<timer::Clock> timer_clock;
  std::shared_ptr<Connections> connections;
  std::unique_ptr<ConnectionLimits> connection_limits;
  // Declared last so it is destroyed first: its tasks finish while everything above still lives.
  Runtime runtime;
};

// The Session of a tab, created with every part at its default on first use. Every id is
// accepted; an entry leaves only when its tab closes.
std::shared_ptr<Session> session(ConnState& state, SessionId sid);

}  // namespace lib
