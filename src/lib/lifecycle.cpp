#include "lib/lifecycle.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "base/space.hpp"
#include "charset/charset.hpp"
#include "lib/runtime_asio.hpp"
#include "lib/timers.hpp"
#include "logs/log.hpp"
#include "net/run.hpp"
#include "settings/settings.hpp"

namespace lib {

namespace {

constexpr std::string_view net_target = "brask::net";
constexpr const char* could_not_start = "Could not start the connection.";

struct ThreadInputs {
  SessionId sid = 0;
  std::shared_ptr<Session> session;
  std::uint64_t generation = 0;
  net::Target target;
  net::ConnectOptions options;
  net::PumpInputs loop;
  std::shared_ptr<Connections> connections;
};

// A connection that ended leaves the slot only while no newer one owns it.
void retire(Session& session, std::uint64_t generation) {
  auto conn = session.conn.lock();
  if (conn->generation == generation) conn->sender.reset();
}

void connection_thread(ThreadInputs in) noexcept {
  try {
    std::optional<asio::io_context> io;
    try {
      io.emplace(1);
    } catch (const std::exception& e) {
      logs::error(net_target, "could not start the connection runtime", {logs::text("error", e.what())});
      net::emit(in.loop.out->channel(), net::wire::Error{could_not_start});
      return;
    }
    {
      logs::ScopedSpan span(logs::Level::info, net_target, "session", {{"sid", in.sid}});
      Connections::Entry entry(in.connections, *io);
      std::optional<base::Result<void, net::NetError>> result;
      asio::co_spawn(*io, net::run(std::move(in.target), std::move(in.options), in.loop),
                     [&](std::exception_ptr failure, base::Result<void, net::NetError> ended) {
                       if (failure)
                         logs::report_exception("connection", failure);
                       else
                         result.emplace(std::move(ended));
                       // The loop's delayed items and probes still waiting are dropped with it.
                       io->stop();
                     });
      io->run();
      if (result && !*result)
        logs::warn(net_target, "connection ended with error", {logs::text("error", result->error().text())});
      retire(*in.session, in.generation);
    }
  } catch (...) {
    logs::report_exception("connection", std::current_exception());
  }
}

// A replaced loop can linger for a delayed send; the world is the newer connection's by then, so
// only the loop still in the slot writes into it (a disconnect keeps its generation, so its last
// changes go). That holds for a rule it switches off too: its rules may be older than the world's.
template <class... Args>
std::function<void(Args...)> while_current(std::shared_ptr<Session> session, std::uint64_t generation,
                                           std::function<void(Args...)> write) {
  return [session = std::move(session), generation, write = std::move(write)](Args... args) {
    if (session->conn.lock()->generation != generation) return;
    write(std::forward<Args>(args)...);
  };
}

// The loop hands over the whole store; the world takes only what this session changed since it
// started or last saved, so another tab's variables are never written back from this one's copy.
// A failed save keeps `last`, so the loop's next try carries those changes again.
net::SaveVars changes_only(std::vector<vars::Variable> start, std::function<base::Status(const vars::Changes&)> save) {
  return [last = std::move(start), save = std::move(save)](std::vector<vars::Variable> now) mutable
         -> std::optional<std::string> {
    const vars::Changes changes = vars::changes(last, now);
    if (!changes.empty() && save)
      if (auto saved = save(changes); !saved) return saved.take_error();
    last = std::move(now);
    return std::nullopt;
  };
}

// Only the loop in the slot saves (see while_current); a replaced one has nothing to retry.
net::SaveVars saves_while_current(std::shared_ptr<Session> session, std::uint64_t generation, net::SaveVars save) {
  return [session = std::move(session), generation, save = std::move(save)](std::vector<vars::Variable> now)
             -> std::optional<std::string> {
    if (session->conn.lock()->generation != generation) return std::nullopt;
    return save(std::move(now));
  };
}

std::vector<vars::Variable> merged_variables(std::vector<vars::Variable> list, const plugin::Rules& rules) {
  // The world's variables win; among the plugins, the first.
  for (const auto& v : rules.variables) {
    const auto name = base::trim_space(v.name);
    const bool taken =
        std::any_of(list.begin(), list.end(), [&](const vars::Variable& w) { return base::trim_space(w.name) == name; });
    if (!taken) list.push_back(v);
  }
  return list;
}

}  // namespace

Connections::Entry::Entry(std::shared_ptr<Connections> owner, asio::io_context& io)
    : owner_(std::move(owner)), io_(io) {
  std::lock_guard lock(owner_->mutex_);
  owner_->running_.push_back(&io_);
}

Connections::Entry::~Entry() {
  std::lock_guard lock(owner_->mutex_);
  std::erase(owner_->running_, &io_);
}

Connections::~Connections() { join_ended(); }

void Connections::spawn(std::function<void()> body) {
  join_ended();
  std::lock_guard lock(mutex_);
  Thread& slot = threads_.emplace_back();
  ++live_;
  try {
    slot.thread = std::thread([this, &slot, body = std::move(body)]() mutable {
      body();
      // What the body held goes on this thread, before it counts as ended.
      body = nullptr;
      std::lock_guard lock(mutex_);
      slot.ended = true;
      --live_;
      idle_.notify_all();
    });
  } catch (...) {
    threads_.pop_back();
    --live_;
    throw;
  }
}

void Connections::join_ended() {
  std::list<Thread> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), threads_, it);
      it = next;
    }
  }
  for (auto& t : ended) t.thread.join();
}

bool Connections::wait_idle(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, bound, [&] { return live_ == 0; });
}

void Connections::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto* io : running_) io->stop();
}

std::size_t Connections::live() {
  std::lock_guard lock(mutex_);
  return live_;
}

namespace {

// What a connection shares with its session, made fresh for each: a replaced connection that
// lingers for a delayed send keeps its own and can no longer touch the new one's.
struct Cells {
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires;
  net::RuleCell triggers;
  net::RuleCell aliases;
  std::vector<macros::Macro> macros;
  net::Feeds feeds;
  std::shared_ptr<std::atomic<bool>> echo_off = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<net::Charset> charset = std::make_shared<net::Charset>();
  std::shared_ptr<base::Locked<vars::Vars>> vars;
  std::shared_ptr<net::Booted> booted = std::make_shared<net::Booted>("booted");
  std::vector<timer::Timer> timers;
};

// The world's rules first, then the plugins'.
Cells make_cells(Session& session, StartInputs& in) {
  Automation& rules = in.automation;
  Cells cells;
  cells.wires = std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires", std::move(in.wires));
  cells.triggers = std::make_shared<base::Locked<trigger::CompiledList>>(
      "triggers", trigger::compile_with(rules.triggers, rules.plugin_rules.triggers, trigger::Prefiltered::yes,
                                        {nullptr, nullptr, &session.prefilters}));
  cells.aliases = std::make_shared<base::Locked<trigger::CompiledList>>(
      "aliases", trigger::compile_with(rules.aliases, rules.plugin_rules.aliases, trigger::Prefiltered::no));
  cells.macros = std::move(rules.macros);
  cells.macros.insert(cells.macros.end(), rules.plugin_rules.macros.begin(), rules.plugin_rules.macros.end());
  cells.charset->set(charset::of_profile(in.encoding), in.encoding.has_value());
  cells.vars = std::make_shared<base::Locked<vars::Vars>>(
      "vars", vars::Vars::from(merged_variables(std::move(in.variables), rules.plugin_rules)));
  for (const auto& boot : in.boots) cells.booted->lock()->push_back({boot.id, boot.digest});
  cells.timers = std::move(rules.timers);
  cells.timers.insert(cells.timers.end(), rules.plugin_rules.timers.begin(), rules.plugin_rules.timers.end());
  return cells;
}

// Swaps the cells into the session under a new generation, which it returns. The previous
// connection's channel closes once its other senders are gone too.
std::uint64_t install(Session& session, Cells& cells, plugin::Rules plugin_rules, net::OutgoingSender sender) {
  auto conn = session.conn.lock();
  conn->sender = std::move(sender);
  session.wires = cells.wires;
  session.triggers = cells.triggers;
  session.aliases = cells.aliases;
  *session.macros.lock() = std::move(cells.macros);
  session.feeds = cells.feeds;
  session.echo_off = cells.echo_off;
  session.charset = cells.charset;
  session.booted = cells.booted;
  *session.plugin_rules.lock() = std::move(plugin_rules);
  session.vars = cells.vars;
  return ++conn->generation;
}

// The loop's inputs: the cells it shares with the session and what only the loop uses.
net::PumpInputs loop_inputs(const ConnState& state, const Cells& cells, const net::Target& target,
                            net::OutgoingReceiver outgoing, StartInputs& in) {
  net::PumpInputs loop;
  loop.host = target.host;
  loop.port = target.port;
  loop.tls = target.tls.has_value();
  loop.prompt_marks = in.prompt_marks;
  loop.handle = outgoing.weak();
  loop.outgoing = std::move(outgoing);
  loop.triggers = cells.triggers;
  loop.aliases = cells.aliases;
  loop.feeds = cells.feeds;
  loop.echo_off = cells.echo_off;
  loop.charset = cells.charset;
  loop.vars = cells.vars;
  loop.disable_rule = std::move(in.disable_rule);
  loop.login = std::move(in.login);
  loop.wires = cells.wires;
  loop.booted = cells.booted;
  // Every connection, a reconnection too, gets a Store of its own: the shared notice comes once
  // per connection.
  loop.scripts.store = std::make_unique<db::Store>(std::move(in.world_dir), std::move(in.shared_dir));
  loop.scripts.boots = std::move(in.boots);
  loop.scripts.limits = state.connection_limits->scripts;
  // Lines the page would drop at once need not wait for it; the setting is read as the connection starts.
  net::OutLimits out_limits;
  out_limits.held_lines = net::held_lines_for(settings::get().scrollback_lines);
  loop.out = std::make_shared<net::Out>(std::move(in.events), std::move(in.transcript), out_limits);
  loop.limits = state.connection_limits->loop;
  return loop;
}

void spawn_connection(ConnState& state, ThreadInputs inputs, const shell::Channel& events) {
  try {
    // Shared only to be copyable into the body; the thread is its one holder.
    auto held = std::make_shared<ThreadInputs>(std::move(inputs));
    state.connections->spawn([held] { connection_thread(std::move(*held)); });
  } catch (const std::system_error& e) {
    // As when the runtime cannot be made: the slot keeps a sender whose channel has no receiver.
    logs::error(net_target, "could not start the connection runtime", {logs::text("error", e.what())});
    net::emit(events, net::wire::Error{could_not_start});
  }
}

}  // namespace

void start(ConnState& state, SessionId sid, const std::shared_ptr<Session>& session, StartInputs in) {
  Cells cells = make_cells(*session, in);
  auto ends = base::make_channel<net::Outgoing>();
  net::OutgoingSender timer_sender = ends.sender;
  const std::uint64_t generation =
      install(*session, cells, std::move(in.automation.plugin_rules), std::move(ends.sender));
  respawn_timers(state, *session, cells.timers, std::move(timer_sender));

  const shell::Channel events = in.events;
  ThreadInputs t;
  t.sid = sid;
  t.session = session;
  t.generation = generation;
  t.target = net::Target{std::move(in.host), in.port, std::move(in.tls)};
  t.options = state.connection_limits->connect;
  t.connections = state.connections;
  t.loop = loop_inputs(state, cells, t.target, std::move(ends.receiver), in);
  t.loop.save_vars =
      saves_while_current(session, generation, changes_only(cells.vars->lock()->snapshot(), std::move(in.save_vars)));
  // A replaced loop's rules may be older than the world's: switching one off by id could hit another.
  t.loop.disable_rule = while_current(session, generation, std::move(t.loop.disable_rule));
  spawn_connection(state, std::move(t), events);
}

void shut_down(ConnState& state) noexcept {
  // Delayed sends hold senders: they go first, so every channel can close.
  state.runtime.stop();
  // A poisoned lock must not stop the quitting: those connections are stopped below instead.
  std::vector<std::shared_ptr<Session>> sessions;
  try {
    auto table = state.sessions.lock();
    for (auto& [sid, session] : *table) sessions.push_back(session);
  } catch (const base::Panic&) {
  }
  // Running timers hold senders too.
  for (auto& session : sessions) try {
      abort_timers(*session);
      session->conn.lock()->sender.reset();
    } catch (const base::Panic&) {
    }
  const QuitLimits bounds = state.connection_limits->quit;
  if (!state.connections->wait_idle(bounds.goodbye)) {
    state.connections->stop_all();
    if (!state.connections->wait_idle(bounds.stopped)) {
      // A live thread still uses the sessions, the runtime and the logging: none of it may be
      // destroyed, so the process ends here.
      logs::warn(net_target, "a connection did not end when quitting; ending the process",
                 {{"live", state.connections->live()}});
      if (logs::Pipeline* log = logs::installed()) log->flush();
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  state.connections->join_ended();
}

std::size_t end_sessions(ConnState& state) {
  std::map<SessionId, std::shared_ptr<Session>> ended;
  state.sessions.lock()->swap(ended);
  for (auto& [sid, session] : ended) {
    abort_timers(*session);
    session->conn.lock()->sender.reset();
  }
  if (!ended.empty()) logs::info(net_target, "the page was lost: its sessions were ended", {{"sessions", ended.size()}});
  return ended.size();
}

}  // namespace lib
