#pragma once
// The desktop shell: one window with a web view showing the embedded page, the command bridge
// that carries the page's named commands to one handler, and per-call event channels back.
// Only this folder links GTK and WebKitGTK; nothing here knows what a command does.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace shell {

// The page's end of one per-call event channel. Copies share the channel; the page receives the
// end mark once the last copy is released. Usable from any thread; messages arrive in the order
// sent and are dropped silently once the page has gone. A default Channel is detached.
class Channel {
 public:
  struct State;
  Channel() = default;
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // `json` must be one JSON value: the shell hands it to the page inside a larger JSON text.
  void send(std::string json) const;
  bool attached() const { return state_ != nullptr; }
  // Messages sent that the page has not taken yet; 0 for a channel that does not count them.
  std::size_t unread() const;

 private:
  std::shared_ptr<State> state_;
};

// Defined here, without GTK, so that tests can make channels and replies with plain callbacks.
struct Channel::State {
  std::function<void(std::string json)> deliver;  // in order, from any thread
  std::function<void()> end;                       // once, when the last copy is released
  // Counted up by `deliver`'s owner as messages are queued and down as the page takes them.
  std::shared_ptr<std::atomic<std::size_t>> unread;
  State(std::function<void(std::string)> d, std::function<void()> e,
        std::shared_ptr<std::atomic<std::size_t>> u = nullptr)
      : deliver(std::move(d)), end(std::move(e)), unread(std::move(u)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (end) end();
  }
};

inline void Channel::send(std::string json) const {
  if (state_ && state_->deliver) state_->deliver(std::move(json));
}

inline std::size_t Channel::unread() const { return state_ && state_->unread ? state_->unread->load() : 0; }

// Answers one command call exactly once, from any thread (the answer is posted to the main
// thread); a second answer is ignored.
class Reply {
 public:
  struct State;
  Reply() = default;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void ok(std::string result_json) const;
  void fail(std::string message) const;

 private:
  std::shared_ptr<State> state_;
};

struct Call {
  std::string name;
  std::string args_json;  // the arguments, a JSON object as the page sent it
  Reply reply;
  // The channel that the page passed as an argument of this call, by the id in its
  // {"__channel": id} form; a detached Channel for an unknown id.
  std::function<Channel(std::uint64_t id)> channel;
};

struct Hooks {
  std::function<void()> setup;         // once, while the shell builds the application
  std::function<void(Call)> command;   // every command of the page, on the main thread
  // Asked once after setup: whether to time the start (first paint, first bridge call). Under
  // --automation it is always timed. Each time then goes to `startup_mark`, in milliseconds
  // since the process was exec'd.
  std::function<bool()> want_startup_marks;
  std::function<void(std::string_view mark, double ms)> startup_mark;
  // The page's web process has gone (it crashed, or stopped answering and was ended) and the page
  // is about to load again: whatever the lost page was showing must not go on unseen. Main thread.
  std::function<void()> page_lost;
};

struct Options {
  bool automation = false;  // let WebKitWebDriver drive the window (tests only)
  // Where later starts of the same data folder ask this one to raise its window; empty: nowhere.
  std::string instance_address;
};

struct Reply::State {
  std::atomic<bool> answered{false};
  std::function<void(bool ok, std::string payload)> deliver;
  explicit State(std::function<void(bool, std::string)> d) : deliver(std::move(d)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A call dropped without an answer still gets one, so the page never waits forever.
  ~State() {
    if (!answered.exchange(true) && deliver) deliver(false, "The command ended without an answer.");
  }
  void answer(bool ok, std::string payload) {
    if (!answered.exchange(true) && deliver) deliver(ok, std::move(payload));
  }
};

inline void Reply::ok(std::string result_json) const {
  if (state_) state_->answer(true, std::move(result_json));
}
inline void Reply::fail(std::string message) const {
  if (state_) state_->answer(false, std::move(message));
}

// The window configuration, content-security policy and embedded page, ready to run.
struct Context;
std::shared_ptr<Context> build_context(const Options& options);

// Opens the window "main" and runs the event loop on the calling thread until it closes.
// Returns 0 after a normal close.
int run(std::shared_ptr<Context> context, Hooks hooks);

// A later start of a data folder whose Brask runs: asks that one, at its address, to raise its
// window, waiting a few seconds for one still starting. True once it has.
bool ask_to_raise(const std::string& address);
// "Brask is already running." in a small dialog, or on the standard error without a display.
void tell_already_running();

// The application's resource folder, which holds plugins/ (the source root in a build tree).
std::filesystem::path resource_dir();
// The web process extension's folder (empty when the program cannot tell where it runs from).
std::filesystem::path web_extension_dir();

}  // namespace shell
