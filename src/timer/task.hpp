#pragma once
// One running timer: waits, fires, waits again, until it is stopped or has nothing more to do.
// What a firing does is the caller's (queue the prepared items, retire a one-shot timer), so this
// knows nothing of sessions or channels.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "timer/clock.hpp"
#include "timer/record.hpp"
#include "timer/schedule.hpp"

namespace timer {

struct Firing {
  // Queues one firing's items; false when nothing receives them any more, which ends the task.
  std::function<bool()> fire;
  // Called after a one-shot timer fired.
  std::function<void()> retire;
};

class Task : public std::enable_shared_from_this<Task> {
 public:
  // The first firing comes one full wait after the start.
  static std::shared_ptr<Task> start(std::shared_ptr<Clock> clock, Timer timer, Firing firing);

  // Stops before the next wait; a firing in progress completes. What the firing holds (the
  // channel's sender) is let go at once.
  void stop();
  // Waiting for its next firing.
  bool waiting() const;

  Task(std::shared_ptr<Clock> clock, Timer timer, Firing firing);

 private:
  void schedule();
  void fired();

  const std::shared_ptr<Clock> clock_;
  const Timer timer_;
  mutable std::mutex mutex_;
  Firing firing_;
  std::unique_ptr<Clock::Wait> wait_;
  bool stopped_ = false;
  bool first_wait_ = true;
  std::optional<WallTime> due_for_;    // the instant an "at" timer's pending wait is for
  std::optional<WallTime> fired_for_;  // the instant its last firing was for
};

}  // namespace timer
