#pragma once
// Another process's work, read from /proc: which of this process's children runs a given program, and
// how much processor time a process's main thread has used. A watch that would end a silent child can
// so tell one caught in a loop (it works all the time) from one starved of the processor (it hardly works).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace base {

// A child of the calling process whose command name (as the kernel keeps it, at most 15 characters) is
// `name`; the lowest such pid, none when there is no such child.
std::optional<pid_t> find_child(std::string_view name);

// The processor time (user and system) the main thread of `pid` has used, in the kernel's clock ticks
// (10 ms here); none once the process is gone.
std::optional<std::chrono::milliseconds> main_thread_time(pid_t pid);

// The fields of one /proc/PID/stat or /proc/PID/task/TID/stat text that this program reads; none for a
// text not of that form.
struct ProcStat {
  std::string_view name;
  pid_t parent = 0;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  unsigned long long start_ticks = 0;  // after the machine's boot
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);

}  // namespace base
