#pragma once
// Command calls made with plain callbacks, as the shell would make them, and what they answered.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/bridge.hpp"
#include "lib/state.hpp"
#include "shell/shell.hpp"

namespace testing_calls {

struct Answer {
  bool ok = false;
  std::string payload;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// Collects every answer a call gets (there must be exactly one) and the messages of channels.
class Recorder {
 public:
  shell::Call call(std::string name, std::string args_json) {
    shell::Call call;
    call.name = std::move(name);
    call.args_json = std::move(args_json);
    auto self = state_;
    call.reply = shell::Reply(std::make_shared<shell::Reply::State>([self](bool ok, std::string payload) {
      std::lock_guard lock(self->mutex);
      self->answers.push_back({ok, std::move(payload)});
      self->changed.notify_all();
    }));
    call.channel = [self](std::uint64_t id) {
      return shell::Channel(std::make_shared<shell::Channel::State>(
          [self, id](std::string json) {
            std::lock_guard lock(self->mutex);
            self->messages[id].push_back(std::move(json));
          },
          [self, id] {
            std::lock_guard lock(self->mutex);
            self->ended[id] = true;
          }));
    };
    return call;
  }

  // Waits (bounded) until `count` answers have arrived; answers from other threads land here.
  std::vector<Answer> answers(std::size_t count = 1) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state_->answers.size() >= count; });
    return state_->answers;
  }
  std::vector<std::string> messages(std::uint64_t id) {
    std::lock_guard lock(state_->mutex);
    return state_->messages[id];
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
    std::map<std::uint64_t, std::vector<std::string>> messages;
    std::map<std::uint64_t, bool> ended;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One command through the bridge, which must answer exactly once.
inline Answer call(const std::shared_ptr<lib::ConnState>& state, const std::string& name, const std::string& args) {
  Recorder recorder;
  lib::handle_command(state, recorder.call(name, args));
  const auto answers = recorder.answers();
  EXPECT_EQ(answers.size(), 1u) << name;
  return answers.empty() ? Answer{} : answers.front();
}

}  // namespace testing_calls
