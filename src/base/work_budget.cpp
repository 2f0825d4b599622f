#include "base/work_budget.hpp"

#include <time.h>

#include <algorithm>

namespace base {

namespace {

std::chrono::nanoseconds read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds coarse_now() { return read(CLOCK_MONOTONIC_COARSE); }

std::chrono::nanoseconds thread_time() { return read(CLOCK_THREAD_CPUTIME_ID); }

WorkBudget::WorkBudget(std::chrono::nanoseconds work, std::chrono::nanoseconds wall)
    : work_(work), worked_from_(thread_time()), spent_(false) {
  const auto now = coarse_now();
  wall_end_ = wall >= std::chrono::nanoseconds::max() - now ? std::chrono::nanoseconds::max() : now + wall;
  look_at_ = std::min(wall_end_, now + work);
}

bool WorkBudget::spent() {
  if (spent_) return true;
  const auto now = coarse_now();
  if (now < look_at_) return false;
  const auto worked = thread_time() - worked_from_;
  if (worked >= work_ || now >= wall_end_) return spent_ = true;
  // At the earliest when the rest could have been worked; at least a millisecond on, so that a waiting
  // thread reads its processor time no more than a thousand times a second.
  look_at_ = std::min(wall_end_, now + std::max<std::chrono::nanoseconds>(work_ - worked, std::chrono::milliseconds(1)));
  return false;
}

}  // namespace base
