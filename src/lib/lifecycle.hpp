#pragma once
// A tab's connection from the main thread's side: start installs what the connection needs into
// the Session and spawns its thread; the threads are tracked so quitting can end them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/state.hpp"
#include "net/connect.hpp"
#include "scripting/jobs.hpp"
#include "net/pump.hpp"
#include "plugin/rules.hpp"
#include "profiles/profile_plugins.hpp"
#include "shell/shell.hpp"
#include "timer/record.hpp"
#include "transcript/transcript.hpp"
#include "vars/changes.hpp"

namespace asio {
class io_context;
}

namespace lib {

// The rules of a new connection.
struct Automation {
  std::vector<trigger::Trigger> triggers;
  std::vector<trigger::Trigger> aliases;
  std::vector<timer::Timer> timers;
  std::vector<macros::Macro> macros;
  plugin::Rules plugin_rules;
};

struct StartInputs {
  std::string host;
  std::uint16_t port = 0;
  // None: plain TCP; present: TLS with the world's pin, possibly empty.
  std::optional<std::string> tls;
  std::optional<net::AutoLogin> login;
  Automation automation;
  std::vector<vars::Variable> variables;
  // Writes what the session changed in its variables. A failure is the note for the player; the
  // same changes are then still to be written.
  std::function<base::Status(const vars::Changes&)> save_vars;
  std::function<void(const std::string& rule_id)> disable_rule;
  std::vector<profiles::Wire> wires;
  // The plugins to start, in order; their ids and digests become the session's booted list, their
  // rules are in automation.plugin_rules.
  std::vector<net::PluginBoot> boots;
  // The world's and the shared script-database folders; empty when unavailable.
  std::filesystem::path world_dir;
  std::filesystem::path shared_dir;
  bool prompt_marks = true;
  std::optional<std::string> encoding;
  shell::Channel events;
  // Only for a world that keeps transcripts.
  std::unique_ptr<transcript::Transcript> transcript;
};

// How long quitting waits for connections to say goodbye, and then for stopped ones to go.
struct QuitLimits {
  std::chrono::milliseconds goodbye{2000};
  std::chrono::milliseconds stopped{5000};
};

// Waits, as a connection waits, that tests may shorten.
struct ConnectionLimits {
  net::PumpLimits loop;
  net::ConnectOptions connect;
  script::RunLimits scripts;
  QuitLimits quit;
};

// The connection threads. Quitting ends them in order (their channels close, so each sends
// "Disconnected." and ends) and waits, bounded; a thread still busy then (a write the server
// does not read) has its runtime stopped, and every thread is joined. One that outlives even
// that (a callback that never returns) ends the process at once, before any destructor could
// pull the application state from under it.
class Connections {
 public:
  Connections() = default;
  // Joins what has ended; after quitting that is every thread.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Held by a connection thread while it runs its runtime.
  class Entry {
   public:
    Entry(std::shared_ptr<Connections> owner, asio::io_context& io);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    std::shared_ptr<Connections> owner_;
    asio::io_context& io_;
  };

  // Runs `body` on a thread of its own, counted from before it exists until everything it held
  // is gone; threads that ended before are joined first. Throws std::system_error when no
  // thread can be had.
  void spawn(std::function<void()> body);
  // Waits until no thread is left or the bound passes; true when none is left.
  bool wait_idle(std::chrono::milliseconds bound);
  // Stops every runtime still running; their threads then end at once.
  void stop_all();
  void join_ended();
  std::size_t live();

 private:
  struct Thread {
    std::thread thread;
    bool ended = false;
  };

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<asio::io_context*> running_;
  std::list<Thread> threads_;  // stable: a thread marks its own entry
  std::size_t live_ = 0;
};

// Installs fresh shared cells into the Session (a replaced connection that lingers for a delayed
// send keeps its own and can no longer touch the new world's), opens a new channel under a new
// generation and spawns the connection thread. Main thread only: only it reads or swaps the
// Session's handles.
void start(ConnState& state, SessionId sid, const std::shared_ptr<Session>& session, StartInputs inputs);

// Ends every connection and joins their threads, bounded; the runtime's delayed sends go first.
// Past the bounds it ends the process (status 0) without running a destructor.
void shut_down(ConnState& state) noexcept;

// The page that showed every tab is gone: each session ends as closing its tab would (its timers
// stop, its connection says goodbye, saves its variables and closes its transcript) and leaves the
// table, so no connection runs on without a tab. Returns how many sessions there were.
std::size_t end_sessions(ConnState& state);

}  // namespace lib
