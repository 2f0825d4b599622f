#pragma once
// Runs closures on the GTK main thread in the order they were posted, from any thread. GLib's
// idle sources give no order between threads, and channel messages and replies need one.

#include <deque>
#include <functional>
#include <memory>

#include "base/locked.hpp"

namespace shell {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  MainQueue() = default;
  void post(std::function<void()> job);
  // After close, posted jobs are dropped: the window and its page are gone.
  void close();

 private:
  struct Jobs {
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;
    bool closed = false;
  };
  static int drain(void* self);
  base::Locked<Jobs> jobs_{"main queue"};
};

}  // namespace shell
