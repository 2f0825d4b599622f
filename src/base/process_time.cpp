#include "base/process_time.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string>

#include "base/files.hpp"

namespace base {

namespace {

// A process may end between the open and the read, which then fails (ESRCH): that is no process, as
// an error value; a stream's buffer would throw instead.
std::optional<std::string> read_stat(const std::filesystem::path& path) {
  auto text = read_bounded(path, 4096);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The next space-separated field of `rest`, which loses it.
std::string_view next_field(std::string_view& rest) {
  const auto start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return rest = {};
  rest.remove_prefix(start);
  const auto end = std::min(rest.find(' '), rest.size());
  const auto field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

template <typename T>
bool number(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // "pid (name) state ppid ..." where the name may hold spaces and parentheses: it ends at the last ')'.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  // Fields from the third: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt,
  // cmajflt, utime, stime, cutime, cstime, priority, nice, num_threads, itrealvalue, starttime.
  std::string_view fields[20];
  for (auto& field : fields) {
    field = next_field(rest);
    if (field.empty()) return std::nullopt;
  }
  if (!number(fields[1], stat.parent) || !number(fields[11], stat.user_ticks) || !number(fields[12], stat.system_ticks) ||
      !number(fields[19], stat.start_ticks))
    return std::nullopt;
  return stat;
}

std::optional<pid_t> find_child(std::string_view name) {
  const pid_t self = getpid();
  std::optional<pid_t> found;
  std::error_code ec;
  // Stepped with an error code: a range-for's step throws when a directory read fails.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    pid_t pid = 0;
    const std::string file = entry.path().filename().string();
    if (!number(std::string_view(file), pid)) continue;
    const auto text = read_stat(entry.path() / "stat");
    if (!text) continue;
    const auto stat = parse_proc_stat(*text);
    if (stat && stat->parent == self && stat->name == name && (!found || pid < *found)) found = pid;
  }
  return found;
}

std::optional<std::chrono::milliseconds> main_thread_time(pid_t pid) {
  const std::string id = std::to_string(pid);
  const auto text = read_stat(std::filesystem::path("/proc") / id / "task" / id / "stat");
  if (!text) return std::nullopt;
  const auto stat = parse_proc_stat(*text);
  if (!stat) return std::nullopt;
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  return std::chrono::milliseconds((stat->user_ticks + stat->system_ticks) * 1000 / ticks_per_second);
}

}  // namespace base
