#pragma once
// The timers' clock in the program: the system's wall clock, and waits on the shared runtime, so a
// sleeping timer costs no thread.

#include <memory>

#include "lib/runtime.hpp"
#include "timer/clock.hpp"

namespace lib {

std::shared_ptr<timer::Clock> runtime_clock(Runtime& runtime);

}  // namespace lib
