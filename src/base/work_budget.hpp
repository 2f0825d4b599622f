#pragma once
// A bound on the work a thread does rather than on the time it waits: the kernel's tick clock, cheap
// enough to read every few steps, only says when to look, and the thread's processor time says whether
// the work was done. So a thread starved by a busy machine, or waiting on a disk, is not cut short; a
// bound on the wall clock as well catches a caller that waits without working.

#include <chrono>

namespace base {

// CLOCK_MONOTONIC_COARSE: a few milliseconds late at most.
std::chrono::nanoseconds coarse_now();
// The calling thread's processor time.
std::chrono::nanoseconds thread_time();

class WorkBudget {
 public:
  // Spent from the start.
  WorkBudget() = default;
  // `work` of the calling thread's processor time from now, within `wall` of the wall clock.
  explicit WorkBudget(std::chrono::nanoseconds work, std::chrono::nanoseconds wall = std::chrono::nanoseconds::max());

  // Asked on the thread that made the budget. Once spent it stays spent.
  bool spent();

 private:
  std::chrono::nanoseconds work_{0};
  std::chrono::nanoseconds worked_from_{0};
  std::chrono::nanoseconds look_at_{0};  // on the tick clock
  std::chrono::nanoseconds wall_end_{0};  // on the tick clock
  bool spent_ = true;
};

}  // namespace base
