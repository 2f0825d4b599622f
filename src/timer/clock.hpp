#pragma once
// What a timer task needs of time: the wall clock, for times of day, and a wait that can be
// stopped. The program waits on its shared runtime; tests drive a clock by hand.

#include <chrono>
#include <functional>
#include <memory>

namespace timer {

class Clock {
 public:
  class Wait {
   public:
    virtual ~Wait() = default;
    // The callback may still come once after this returns, when it was already on its way: the
    // waiter must ignore it.
    virtual void cancel() = 0;
  };

  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  // Calls `fired` once `delay` of elapsed time has passed (a change of the wall clock does not move
  // it), on a thread of the clock's choosing, unless cancelled first.
  virtual std::unique_ptr<Wait> after(std::chrono::nanoseconds delay, std::function<void()> fired) = 0;
};

}  // namespace timer
