#pragma once
// When a timer fires next: the time of day it names, and the wait before its next firing.

#include <chrono>
#include <optional>
#include <string_view>

#include "timer/record.hpp"

namespace timer {

// Bounds of an interval and of a varied wait's upper end.
constexpr double min_interval_secs = 0.2;
constexpr double max_interval_secs = 31'536'000;  // 365 days

struct TimeOfDay {
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// "H:MM" or "H:MM:SS" on a 24-hour clock, blanks around it allowed.
std::optional<TimeOfDay> parse_at(std::string_view text);

using WallTime = std::chrono::system_clock::time_point;

// The wait before the next firing, or none when the timer fires no more. `now` is the wall clock;
// `fired_for`, the instant an "at" timer last fired for, which the next one must come after even
// when the clock reads a little earlier. Local time follows the process's time zone (TZ).
std::optional<std::chrono::nanoseconds> next_delay(const Timer& timer, bool first_wait, WallTime now,
                                                   std::optional<WallTime> fired_for = std::nullopt);

// The instant an "at" timer's next firing is for: `now` plus the delay next_delay gives.
std::optional<WallTime> next_at(const TimeOfDay& at, WallTime after);

}  // namespace timer
