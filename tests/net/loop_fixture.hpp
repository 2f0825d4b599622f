#pragma once
// One session loop over a real loopback TCP connection. The game's side is a plain socket the test
// drives byte by byte (FIN, RST, stop reading); the loop runs on its own thread and runtime, as a
// connection does, and its events are recorded as the page would receive them.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "logs/temp_folder.hpp"
#include "net/pump.hpp"
#include "net/tcp_stream.hpp"
#include "shell/shell.hpp"

namespace loop_test {

using namespace std::chrono_literals;

// The game's end: accepts one connection, records every byte the client sends.
class Game {
 public:
  Game() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Game() {
    stop_reading_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (socket_ >= 0) ::close(socket_);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // Accepts the client; with `read` false nothing is ever read, so the client's writes stall.
  void accept(bool read = true) {
    socket_ = ::accept(listener_, nullptr, nullptr);
    if (!read) return;
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_reading_) {
        const ssize_t n = ::recv(socket_, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
    });
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // An orderly close: the client reads end of stream.
  void close() { ::shutdown(socket_, SHUT_WR); }
  // A reset: SO_LINGER 0 turns the close into an RST.
  void reset() {
    linger l{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    stop_reading_ = true;
    ::shutdown(socket_, SHUT_RD);
    if (reader_.joinable()) reader_.join();
    ::close(socket_);
    socket_ = -1;
  }
  // Bytes the client sent that lie unread on the game's side.
  int unread() {
    int n = 0;
    ::ioctl(socket_, FIONREAD, &n);
    return n;
  }
  void small_buffers() {
    int size = 4096;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Waits (bounded) until the client has sent something holding `text`.
  bool got(std::string_view text, std::chrono::milliseconds bound = 60s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return received_.find(text) != std::string::npos; });
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int listener_ = -1;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_reading_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
};

// What the page received on the connection's channel.
class Events {
 public:
  shell::Channel channel() {
    auto self = state_;
    return shell::Channel(std::make_shared<shell::Channel::State>(
        [self](std::string json) {
          std::lock_guard lock(self->mutex);
          self->events.push_back(std::move(json));
          self->changed.notify_all();
        },
        [self] {
          std::lock_guard lock(self->mutex);
          self->ended = true;
          self->changed.notify_all();
        }));
  }
  // Waits (bounded) for an event holding `text`.
  bool wait_for(std::string_view text, std::chrono::milliseconds bound = 60s) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] {
      for (const auto& e : state_->events)
        if (e.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Waits (bounded) until `count` events hold `text`.
  bool wait_for_count(std::string_view text, std::size_t count, std::chrono::milliseconds bound = 60s) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] {
      std::size_t seen = 0;
      for (const auto& e : state_->events)
        if (e.find(text) != std::string::npos) ++seen;
      return seen >= count;
    });
  }
  bool wait_ended(std::chrono::milliseconds bound = 60s) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] { return state_->ended; });
  }
  std::vector<std::string> all() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  // Every event joined by newlines: one comparison checks order and content.
  std::string joined() {
    std::string out;
    for (const auto& e : all()) out += e + "\n";
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool ended = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The session side: the cells a session would share with its loop, and the loop on its thread.
class Client {
 public:
  Client() {
    auto ends = base::make_channel<net::Outgoing>();
    sender.emplace(std::move(ends.sender));
    in.handle = ends.receiver.weak();
    in.outgoing = std::move(ends.receiver);
    in.host = "127.0.0.1";
    in.triggers = std::make_shared<base::Locked<trigger::CompiledList>>("triggers");
    in.aliases = std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
    in.echo_off = echo_off;
    in.charset = charset;
    in.vars = vars;
    in.wires = wires;
    in.scripts.store = std::make_unique<db::Store>(data.path() / "World", data.path());
    // A sanitised build works several times slower than the program: room for the runs that make and
    // sync database files.
    in.scripts.limits = script::RunLimits{std::chrono::seconds(2)};
    in.out = std::make_shared<net::Out>(events.channel());
    in.save_vars = [this](std::vector<vars::Variable> list) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      saved.push_back(std::move(list));
      return std::nullopt;
    };
    in.disable_rule = [](const std::string&) {};
    // A loaded machine can keep a test's game silent for seconds: only the tests of the waiting
    // note want it.
    in.limits.quiet_note_after = std::chrono::hours(1);
  }
  ~Client() { join(); }

  // The runtime lives and dies on the loop's thread, as a connection's does; once the loop
  // returns it stops, dropping whatever tasks the loop left.
  void start(std::uint16_t port) {
    in.port = port;
    thread_ = std::thread([this, port] {
      asio::io_context io;
      asio::ip::tcp::socket socket(io);
      socket.connect({asio::ip::address_v4::loopback(), port});
      asio::co_spawn(io, net::pump(net::tcp_stream(std::move(socket)), in),
                     [this, &io](std::exception_ptr, net::PumpEnd end) {
                       {
                         std::lock_guard lock(mutex_);
                         end_ = std::move(end);
                         ended_.notify_all();
                       }
                       io.stop();
                     });
      io.run();
    });
  }
  // Waits (bounded) for the loop to return.
  std::optional<net::PumpEnd> end(std::chrono::milliseconds bound = 60s) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, bound, [&] { return end_.has_value(); });
    return end_;
  }
  std::size_t saves() {
    std::lock_guard lock(mutex_);
    return saved.size();
  }
  void queue(std::string bytes) { sender->send(net::Outgoing{net::Outgoing::Raw{std::move(bytes)}}); }
  void join() {
    if (!thread_.joinable()) return;
    // A loop the test left running ends as a disconnect ends it.
    sender.reset();
    end();
    thread_.join();
  }

  testing_support::TempFolder data;
  Events events;
  net::PumpInputs in;
  std::optional<net::OutgoingSender> sender;
  std::shared_ptr<std::atomic<bool>> echo_off = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<net::Charset> charset = std::make_shared<net::Charset>();
  std::shared_ptr<base::Locked<vars::Vars>> vars = std::make_shared<base::Locked<vars::Vars>>("vars");
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires =
      std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires");
  std::vector<std::vector<vars::Variable>> saved;

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<net::PumpEnd> end_;
};

// A client connected to a game, the client set up first.
struct Connected {
  Game game;
  Client client;
  explicit Connected(std::function<void(Client&)> setup = {}) {
    if (setup) setup(client);
    client.start(game.port());
    game.accept();
  }
};

}  // namespace loop_test
