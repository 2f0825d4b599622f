#pragma once
// How long the program took to show its page and to hear from it, counted from the exec of the
// process. Recorded only when asked for (under --automation, or when the log takes debug events).

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Exists only under --automation: {"first_paint_ms": n | null, "first_call_ms": n | null}.
inline constexpr std::string_view startup_times_call = "shell:startup_times";
// Sent by the page's own timing script while the start is timed: {"at": epoch ms of the first
// contentful paint}. Not a bridge call of the page, so it does not count as the first one.
inline constexpr std::string_view first_paint_call = "shell:first_paint";

// The process's start time in clock ticks after boot, from the text of /proc/<pid>/stat; none
// when the text does not have that shape.
std::optional<unsigned long long> start_ticks(std::string_view stat);

// Wall-clock milliseconds since the epoch at which this process was exec'd, to the kernel's tick
// (10 ms); none without /proc.
std::optional<double> exec_epoch_ms();

double now_epoch_ms();

struct StartupTimes {
  std::optional<double> first_paint_ms;
  std::optional<double> first_call_ms;
};

std::string to_json(const StartupTimes& times);

}  // namespace shell
