#include "net/pump.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/replace.hpp"
#include "base/space.hpp"
#include "logs/log.hpp"
#include "net/chunker.hpp"
#include "tls/probe.hpp"

namespace net {

// The loop keeps one read pending at all times and never cancels it: its completion only marks
// the result, which the loop takes in its turn, so no bytes are lost while the channel is served.
// Every other source is a state the loop polls, in a fixed order, each time it wakes; it sleeps
// on one timer set to the nearest deadline, which every completion cancels.
namespace {

using namespace std::chrono_literals;

inline constexpr std::size_t read_buffer_bytes = 8192;

// What the loop's tasks touch, shared with them so one that completes after the loop has ended
// finds it still there.
struct Io {
  explicit Io(const asio::any_io_executor& executor) : wait(executor) {}
  std::array<char, read_buffer_bytes> buffer{};
  bool read_done = false;
  ReadResult read;
  std::deque<bool> probe_answers;
  asio::steady_timer wait;
  // Set while a write is awaited, when the loop sleeps on nothing else: news of the channel must
  // still reach it.
  std::function<void()> while_writing;

  void wake() {
    wait.cancel();
    if (while_writing) while_writing();
  }
};

// A write under watch: once the channel has closed, its grace running out closes the stream,
// which ends the write.
struct WriteWatch {
  bool armed = false;
  bool given_up = false;
  bool done = false;
};

class Loop {
 public:
  Loop(Stream stream, PumpInputs& in, const asio::any_io_executor& executor)
      : stream_(std::make_shared<Stream>(std::move(stream))),
        in_(in),
        executor_(executor),
        io_(std::make_shared<Io>(executor)),
        log_(pipeline_log()),
        chunker_(in.charset, in.feeds, Chunker::Options{in.prompt_marks}, log_),
        lines_(LineProcessor::Cells{in.triggers, in.aliases, in.charset}, *in.out, start_scripts(), log_) {
    // Wired aliases' code jobs count their failures in a row with the loop's own.
    lua_->count_failures_in(lines_.failures());
  }

  // Also when the runtime drops the loop unfinished: nothing may post to a runtime that is gone.
  ~Loop() { in_.outgoing.clear_wake(); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  asio::awaitable<PumpEnd> run() {
    const auto started = Clock::now();
    next_save_ = started + in_.limits.save_every;
    probe_at_ = started + in_.limits.probe_after;
    quiet_at_ = started + in_.limits.quiet_note_after;
    probe_fired_ = in_.tls;
    first_chunk_seen_ = in_.tls;
    {
      std::weak_ptr<Io> io = io_;
      auto executor = executor_;
      in_.outgoing.set_wake([io, executor] {
        asio::post(executor, [io] {
          if (auto alive = io.lock()) alive->wake();
        });
      });
    }
    // What the start-up of the scripts has to tell, one batch each, before the game says anything.
    for (auto& note : std::exchange(start_notes_, {})) in_.out->wire(wire::Batch{{std::move(note)}, std::nullopt});
    switch_off_failing_rules();
    start_read();
    std::optional<PumpEnd> end;
    while (!end) end = co_await pass();
    stream_->close();
    co_return std::move(*end);
  }

 private:
  using Step = std::optional<PumpEnd>;  // set: the loop is over

  // One pass: the first ready source in order is handled; with none ready, sleep.
  asio::awaitable<Step> pass() {
    bool closed = false;
    if (auto item = in_.outgoing.try_receive(closed)) {
      if (auto* message = std::get_if<Outgoing::Panel>(&item->value)) {
        wait_panel(std::move(*message));
        co_return Step{};
      }
      co_return co_await handle(std::move(*item));
    }
    if (closed) co_return disconnected();
    const auto now = Clock::now();
    if (auto until = lines_.hold_until(); until && now >= *until) {
      lines_.release_all(chunker_.pending());
      co_return Step{};
    }
    if (now >= next_save_) {
      next_save_ = now + in_.limits.save_every;
      save_vars();
      co_return Step{};
    }
    if (!quiet_noted_ && now >= quiet_at_) {
      quiet_noted_ = true;
      if (!received_) in_.out->wire(wire::Batch{{quiet_note()}, std::nullopt});
      co_return Step{};
    }
    if (!probe_fired_ && now >= probe_at_) {
      probe_fired_ = true;
      if (!received_) start_probe();
      co_return Step{};
    }
    if (!io_->probe_answers.empty()) {
      const bool speaks_tls = io_->probe_answers.front();
      io_->probe_answers.pop_front();
      if (speaks_tls && !received_) in_.out->wire(wire::NeedsTls{in_.port});
      co_return Step{};
    }
    // Before the next read, so that batches waiting for the page go out even while a flood lasts.
    if (auto due = in_.out->due(); due && now >= *due) {
      in_.out->release(now);
      co_return Step{};
    }
    if (io_->read_done) co_return co_await read_handling();
    // Last: a panel's messages take their turn after the game and the player's commands.
    if (!panels_.empty()) co_return co_await panel_turn();

    auto deadline = next_save_;
    if (auto due = in_.out->due()) deadline = std::min(deadline, *due);
    if (auto until = lines_.hold_until()) deadline = std::min(deadline, *until);
    if (!probe_fired_) deadline = std::min(deadline, probe_at_);
    if (!quiet_noted_) deadline = std::min(deadline, quiet_at_);
    io_->wait.expires_at(deadline);
    co_await io_->wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return Step{};
  }

  // The reader holds the stream and the buffer, so a read still pending when the loop ends
  // completes (with an error, once the stream is closed) into memory that still exists.
  void start_read() {
    io_->read_done = false;
    asio::co_spawn(
        executor_,
        [stream = stream_, io = io_]() -> asio::awaitable<void> {
          io->read = co_await stream->read_some(io->buffer);
          io->read_done = true;
          io->wake();
        },
        asio::detached);
  }

  // What a connection that has heard nothing yet is waiting for, while a game that greets late
  // takes its time.
  model::Line quiet_note() const {
    std::string text = in_.host + " has not said anything yet. Waiting for its greeting: some games first look up "
                                  "your address.";
    if (!probe_fired_) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(in_.limits.probe_after).count();
      text += " If it stays silent for " + std::to_string(seconds) +
              " s, Brask checks whether this port only speaks TLS.";
    }
    return model::Line::note(std::move(text));
  }

  // A task of the connection's runtime; its answer waits in the loop's state for its turn.
  void start_probe() {
    asio::co_spawn(
        executor_,
        [host = in_.host, port = in_.port, io = std::weak_ptr<Io>(io_)]() -> asio::awaitable<void> {
          const bool speaks_tls = co_await tls::probes_tls(host, port);
          if (auto alive = io.lock()) {
            alive->probe_answers.push_back(speaks_tls);
            alive->wake();
          }
        },
        asio::detached);
  }

  // The session's own state and one per plugin, made here on the connection's thread, which alone
  // uses them; the notes wait for run() to send them.
  std::unique_ptr<ScriptHost> start_scripts() {
    ScriptStart& start = in_.scripts;
    if (!start.store) start.store = std::make_unique<db::Store>(std::filesystem::path{}, std::filesystem::path{});
    if (!in_.wires) in_.wires = std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires");
    ScriptParts parts{std::move(start.store), in_.vars, in_.feeds, in_.wires, in_.aliases, in_.charset, in_.booted};
    auto host = std::make_unique<LuaHost>(std::move(parts), start.boots, start_notes_, log_, start.limits);
    lua_ = host.get();
    return host;
  }

  asio::awaitable<Step> read_handling() {
    const ReadResult got = io_->read;
    const std::size_t n = got.bytes;
    if (got.error) co_return fail(got.error.message());
    if (n == 0) {
      // Awaited in place: a server that closes at once may be a TLS one refusing plain text.
      if (!received_ && !in_.tls && co_await tls::probes_tls(in_.host, in_.port))
        co_return finish(wire::NeedsTls{in_.port}, {});
      logs::info("brask::net", "server closed the connection");
      co_return finish(wire::Closed{in_.host + " closed the connection."}, {});
    }
    received_ = true;
    const std::string_view bytes(io_->buffer.data(), n);
    if (!first_chunk_seen_) {
      first_chunk_seen_ = true;
      // A TLS handshake record (content type 0x14..0x17, major version 3) on a plain connection.
      if (n >= 2 && (static_cast<unsigned char>(bytes[0]) & ~3u) == 0x14 && bytes[1] == 3)
        co_return finish(wire::NeedsTls{in_.port}, {});
    }
    Step step = co_await chunk(bytes);
    if (!step) start_read();
    co_return step;
  }

  asio::awaitable<Step> chunk(std::string_view bytes) {
    Received received = chunker_.receive(bytes);
    if (!received.reply.empty())
      if (auto failed = co_await write_all(received.reply)) co_return failed;
    for (const auto& event : received.events) {
      Action action = chunker_.handle(event);
      if (auto* write = std::get_if<Action::Write>(&action.value)) {
        for (const auto& frame : write->frames)
          if (auto failed = co_await write_all(frame)) co_return failed;
      } else if (auto* echo = std::get_if<Action::Echo>(&action.value)) {
        server_echoes_ = echo->off;
        in_.echo_off->store(echo->off);
        in_.out->wire(wire::Echo{echo->off});
        if (echo->off)
          if (auto failed = co_await password_step()) co_return failed;
      } else if (auto* note = std::get_if<Action::Note>(&action.value)) {
        in_.out->wire(wire::Batch{{std::move(note->line)}, chunker_.pending()});
      } else if (std::holds_alternative<Action::FirstGmcp>(action.value)) {
        in_.out->wire(wire::Gmcp{});
      }
    }
    if (auto decoded = chunker_.decode()) {
      Sends sends = lines_.process(std::move(decoded->lines));
      switch_off_failing_rules();
      if (auto failed = co_await send_all(sends)) co_return failed;
      lines_.finish(decoded->pending, Clock::now());
      if (auto failed = co_await user_step(decoded->pending.has_value() || decoded->prompt_seen)) co_return failed;
    }
    if (auto note = chunker_.malformed_note()) in_.out->wire(wire::Batch{{std::move(*note)}, chunker_.pending()});
    if (auto text = chunker_.take_error())
      co_return finish(wire::Closed{"Disconnected from " + in_.host + ": " + *text + "."}, {});
    co_return Step{};
  }

  asio::awaitable<Step> handle(Outgoing item) {
    const bool from_player = item.source == Source::player;
    if (auto* raw = std::get_if<Outgoing::Raw>(&item.value)) {
      // Checked as it is written, so a refresh during the delay is seen, as for a plugin's jobs.
      if (raw->owner && in_.booted && !is_booted(*in_.booted->lock(), *raw->owner)) {
        logs::warn("brask::script", "a rule outlived its plugin; not sent", {logs::text("plugin", *raw->owner)});
        co_return Step{};
      }
      if (from_player)
        if (auto failed = co_await end_unfinished_line()) co_return failed;
      co_return co_await write_all(raw->bytes);
    }
    // Panel messages never get here: pass() keeps them waiting for their turn.
    if (from_player)
      if (auto failed = co_await end_unfinished_line()) co_return failed;
    JobOutput output = lines_.run_job(std::get<Outgoing::Job>(item.value).job);
    switch_off_failing_rules();
    if (output.gagged) logs::debug("brask::script", "mud.gag() called outside a trigger; ignored");
    if (auto failed = co_await send_all(output.sends)) co_return failed;
    lines_.show(std::move(output), chunker_.pending());
    co_return Step{};
  }

  // A panel states its latest state, so of one panel's messages only the newest need wait; the
  // count waiting is then bounded by the plugins, however fast a panel posts.
  void wait_panel(Outgoing::Panel message) {
    base::replace_or_append(panels_, std::move(message),
                            [&](const Outgoing::Panel& waiting) { return waiting.plugin == message.plugin; });
  }

  asio::awaitable<Step> panel_turn() {
    Outgoing::Panel message = std::move(panels_.front());
    panels_.pop_front();
    auto output = lines_.panel(message.plugin, message.body);
    switch_off_failing_rules();
    for (auto& plugin : lua_->take_switched_off_panels()) in_.out->wire(wire::PanelOff{std::move(plugin)});
    if (output) {
      // A Gag in a panel handler has no line to remove and is not worth a word.
      if (auto failed = co_await send_all(output->sends)) co_return failed;
      lines_.show(std::move(*output), chunker_.pending());
    }
    // Two turns of the runtime: the first lets it look at the socket, the second completes the read
    // it found, so the game's next line is handled before the next panel run.
    co_await asio::post(executor_, asio::use_awaitable);
    co_await asio::post(executor_, asio::use_awaitable);
    co_return Step{};
  }

  // The player's input is about to go out while the game has left a line unfinished (a prompt
  // with no GA or EOR): a terminal's Enter would have ended it, and the game answers as if it had.
  // It becomes a prompt line and takes the road of a chunk's lines. While the server echoes, its
  // own echo ends the line.
  asio::awaitable<Step> end_unfinished_line() {
    if (server_echoes_) co_return Step{};
    auto ended = chunker_.end_pending();
    if (!ended) co_return Step{};
    Sends sends = lines_.process(std::move(ended->lines));
    switch_off_failing_rules();
    if (auto failed = co_await send_all(sends)) co_return failed;
    lines_.finish(std::nullopt, Clock::now());
    co_return Step{};
  }

  // Straight after every run that may have counted a fifth failure, whatever started it, so the
  // rule is off before its message reaches the page and before anything can run it again.
  void switch_off_failing_rules() {
    for (const auto& id : lines_.switch_off_failing_rules())
      if (in_.disable_rule) in_.disable_rule(id);
  }

  // The commands of a chunk or a job: written now in order, the delayed ones scheduled.
  asio::awaitable<Step> send_all(Sends& sends) {
    for (const auto& command : sends.commands)
      if (auto failed = co_await write_line(command)) co_return failed;
    for (auto& delayed : sends.delayed) {
      if (auto* raw = std::get_if<DelayedRaw>(&delayed))
        schedule(Outgoing{Outgoing::Raw{std::move(raw->bytes), std::move(raw->owner)}}, raw->delay);
      else if (auto* job = std::get_if<DelayedJob>(&delayed))
        schedule(Outgoing{Outgoing::Job{std::move(job->job)}}, job->delay);
    }
    co_return Step{};
  }

  // A delayed item waits on this connection's runtime, holding only the weak handle: it is
  // dropped if the channel has closed by then, and with the runtime if the loop has ended.
  void schedule(Outgoing item, trigger::Delay delay) {
    auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    asio::co_spawn(
        executor_,
        [handle = in_.handle, item = std::move(item), sleep]() mutable -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor, sleep);
          co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
          handle.send(std::move(item));
        },
        asio::detached);
  }

  // Mend of the login order: the password goes only after the user name, so a game that hides
  // its echo before asking the name never gets the password as the name.
  asio::awaitable<Step> password_step() {
    if (!in_.login || password_sent_ || !user_sent_) co_return Step{};
    password_sent_ = true;
    if (auto failed = co_await write_line(in_.login->password)) co_return failed;
    if (in_.login->commands.empty()) co_return Step{};
    asio::steady_timer pause(executor_, in_.limits.login_pause);
    co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    for (const auto& command : in_.login->commands)
      if (auto failed = co_await write_line(command)) co_return failed;
    co_return Step{};
  }

  asio::awaitable<Step> user_step(bool asked) {
    if (!in_.login || user_sent_ || !asked || server_echoes_) co_return Step{};
    user_sent_ = true;
    co_return co_await write_line(in_.login->user);
  }

  // One command line in the encoding current now; one the encoding cannot hold is skipped.
  asio::awaitable<Step> write_line(std::string_view command) {
    auto bytes = encoded(command, in_.charset->get(), log_);
    if (!bytes) co_return Step{};
    co_return co_await write_all(*bytes);
  }

  // Once the player has closed the channel (Disconnect, the tab closed, a newer connect), a write
  // the server does not take is given up. A short grace keeps one merely in flight, such as a
  // command queued before the close, which must still go out.
  asio::awaitable<Step> write_all(std::string_view bytes) {
    auto watch = std::make_shared<WriteWatch>();
    asio::steady_timer grace(executor_);
    auto closing = [this, watch, &grace] {
      if (watch->armed || in_.outgoing.has_senders()) return;
      watch->armed = true;
      grace.expires_after(in_.limits.closing_write);
      grace.async_wait([watch, stream = stream_](const std::error_code& ec) {
        if (ec || watch->done) return;
        watch->given_up = true;
        stream->close();
      });
    };
    closing();
    // Cleared however the write ends, the frame dropped with the runtime too: the watch points into it.
    struct Watching {
      Io& io;
      ~Watching() { io.while_writing = nullptr; }
    } watching{*io_};
    io_->while_writing = closing;
    const std::error_code error = co_await stream_->write_all(bytes, in_.limits.stuck_write);
    watch->done = true;
    grace.cancel();
    if (watch->given_up) co_return disconnected();
    if (error == asio::error::timed_out) co_return fail("the server stopped reading");
    if (error) co_return fail(error.message());
    co_return Step{};
  }

  // A failed save leaves the variables to be saved: the next tick and the loop's end try again.
  // The player hears of it once, when saves start failing, not on every tick.
  void save_vars() {
    std::optional<std::vector<vars::Variable>> snapshot;
    {
      auto vars = in_.vars->lock();
      if (vars->dirty || vars_unsaved_) {
        vars->dirty = false;
        snapshot = vars->snapshot();
      }
    }
    if (!snapshot || !in_.save_vars) return;
    auto failure = in_.save_vars(std::move(*snapshot));
    if (failure && !vars_unsaved_)
      in_.out->wire(wire::Batch{{model::Line::note(std::move(*failure))}, chunker_.pending()});
    vars_unsaved_ = failure.has_value();
  }

  Step disconnected() {
    logs::info("brask::net", "disconnected by user");
    return finish(wire::Closed{"Disconnected."}, {});
  }

  Step fail(const std::string& error) {
    PumpEnd end = finish(wire::Error{"Disconnected from " + in_.host + ": " + error}, {}).value();
    end.failure = error;
    return end;
  }

  // Whatever ends the loop: the game's last words still held for a multi-line rule go out, and
  // changed variables are saved, before the ending event.
  Step finish(Wire event, PumpEnd end) {
    lines_.release_all(chunker_.pending());
    save_vars();
    in_.out->wire(std::move(event));
    return end;
  }

  std::shared_ptr<Stream> stream_;
  PumpInputs& in_;
  asio::any_io_executor executor_;
  std::shared_ptr<Io> io_;
  LogSink log_;
  Chunker chunker_;
  std::vector<model::Line> start_notes_;
  bool vars_unsaved_ = false;
  // Messages of the plugins' panels waiting for their turn, one per plugin, oldest first.
  std::deque<Outgoing::Panel> panels_;
  LuaHost* lua_ = nullptr;  // owned by lines_
  LineProcessor lines_;
  Clock::time_point next_save_{};
  Clock::time_point probe_at_{};
  Clock::time_point quiet_at_{};
  bool quiet_noted_ = false;
  bool probe_fired_ = false;
  bool received_ = false;
  bool first_chunk_seen_ = false;
  bool server_echoes_ = false;
  bool user_sent_ = false;
  bool password_sent_ = false;
};

}  // namespace

asio::awaitable<PumpEnd> pump(Stream stream, PumpInputs& in) {
  Loop loop(std::move(stream), in, co_await asio::this_coro::executor);
  co_return co_await loop.run();
}


std::vector<std::string> login_commands(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_space(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

LogSink pipeline_log() {
  return [](LogNote note) {
    const logs::Level level = note.level == LogLevel::Error  ? logs::Level::error
                              : note.level == LogLevel::Warn ? logs::Level::warn
                                                             : logs::Level::info;
    const auto& f = note.fields;
    auto field = [&](std::size_t i) { return logs::text(f[i].first, f[i].second); };
    // Notes carry at most a few fields; more are not dropped silently but folded into the last.
    switch (f.size()) {
      case 0: logs::event(level, note.target, note.message); break;
      case 1: logs::event(level, note.target, note.message, {field(0)}); break;
      case 2: logs::event(level, note.target, note.message, {field(0), field(1)}); break;
      default: {
        std::string rest;
        for (std::size_t i = 2; i < f.size(); ++i) rest += (i > 2 ? " " : "") + std::string(f[i].first) + "=" + f[i].second;
        logs::event(level, note.target, note.message, {field(0), field(1), logs::text("more", rest)});
      }
    }
  };
}

}  // namespace net
