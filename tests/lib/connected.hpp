#pragma once
// A session whose slot holds the sender of a real outgoing channel; the test reads the other end,
// as the session loop would.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/state.hpp"
#include "net/outgoing.hpp"
#include "trigger/engine.hpp"

namespace testing_support {

using namespace std::chrono_literals;

class Connected {
 public:
  explicit Connected(lib::SessionId sid = 1) {
    session = lib::session(*state, sid);
    auto ends = base::make_channel<net::Outgoing>();
    session->conn.lock()->sender = std::move(ends.sender);
    receiver.emplace(std::move(ends.receiver));
    receiver->set_wake([this] { woken.notify_all(); });
  }
  ~Connected() {
    if (receiver) receiver->clear_wake();
  }

  // Waits (bounded) until `count` items have come in all; returns those received so far.
  std::vector<net::Outgoing> take(std::size_t count = 0, std::chrono::milliseconds bound = 10s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (true) {
      bool closed = false;
      while (auto item = receiver->try_receive(closed)) items.push_back(std::move(*item));
      if (items.size() >= count || closed || std::chrono::steady_clock::now() > until) break;
      std::unique_lock lock(mutex);
      woken.wait_for(lock, 10ms);
    }
    return items;
  }
  std::vector<std::string> raws(std::size_t count = 0) {
    std::vector<std::string> out;
    for (const auto& item : take(count))
      if (auto* raw = std::get_if<net::Outgoing::Raw>(&item.value)) out.push_back(raw->bytes);
    return out;
  }

  void aliases(std::vector<trigger::Trigger> rules) { *session->aliases->lock() = trigger::compile(rules); }

  std::shared_ptr<lib::ConnState> state = std::make_shared<lib::ConnState>();
  std::shared_ptr<lib::Session> session;
  std::optional<net::OutgoingReceiver> receiver;
  std::vector<net::Outgoing> items;

 private:
  std::mutex mutex;
  std::condition_variable woken;
};

}  // namespace testing_support
