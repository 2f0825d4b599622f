#include "timer/task.hpp"

#include <utility>

namespace timer {

Task::Task(std::shared_ptr<Clock> clock, Timer timer, Firing firing)
    : clock_(std::move(clock)), timer_(std::move(timer)), firing_(std::move(firing)) {}

std::shared_ptr<Task> Task::start(std::shared_ptr<Clock> clock, Timer timer, Firing firing) {
  auto task = std::make_shared<Task>(std::move(clock), std::move(timer), std::move(firing));
  task->schedule();
  return task;
}

void Task::stop() {
  std::unique_ptr<Clock::Wait> wait;
  Firing firing;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wait = std::move(wait_);
    firing = std::move(firing_);
  }
  if (wait) wait->cancel();
}

bool Task::waiting() const {
  std::lock_guard lock(mutex_);
  return !stopped_ && wait_ != nullptr;
}

void Task::schedule() {
  std::lock_guard lock(mutex_);
  // Checked before every wait, so a stop that came while the task queued or retired still holds.
  if (stopped_) return;
  const auto now = clock_->now();
  const auto delay = next_delay(timer_, first_wait_, now, fired_for_);
  if (!delay) {
    stopped_ = true;
    firing_ = {};
    wait_.reset();
    return;
  }
  first_wait_ = false;
  due_for_ = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(*delay);
  std::weak_ptr<Task> self = weak_from_this();
  wait_ = clock_->after(*delay, [self] {
    if (auto task = self.lock()) task->fired();
  });
}

void Task::fired() {
  std::function<void()> retire;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !firing_.fire) return;
    wait_.reset();
    if (!firing_.fire()) {
      // The connection has ended: the timer neither fires nor retires any more.
      stopped_ = true;
      firing_ = {};
      return;
    }
    fired_for_ = due_for_;
    if (timer_.one_shot) retire = firing_.retire;
  }
  // Outside the lock: retiring writes the world file, and a stop must not wait for that.
  if (retire) retire();
  schedule();
}

}  // namespace timer
