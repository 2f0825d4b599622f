/*
 * Dates the exec of this process on the wall clock and writes the two start-up times as JSON. The
 * kernel gives the start in ticks after boot, so the process's age is measured on the boot clock
 * and taken from the present wall time.
 */
#include "shell/startup.hpp"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/process_time.hpp"

namespace shell {

std::optional<unsigned long long> start_ticks(std::string_view stat) {
  const auto fields = base::parse_proc_stat(stat);
  if (!fields) return std::nullopt;
  return fields->start_ticks;
}

namespace {

double clock_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A time not taken is written as null; others are rounded to whole milliseconds, 12.5 to 13.
void append_ms(std::string& out, const std::optional<double>& ms) {
  out += ms ? std::to_string(std::llround(*ms)) : std::string("null");
}

}  // namespace

double now_epoch_ms() { return clock_ms(CLOCK_REALTIME); }

std::optional<double> exec_epoch_ms() {
  // e: close-on-exec, as the web process starts at about this time.
  std::FILE* in = std::fopen("/proc/self/stat", "re");
  if (!in) return std::nullopt;
  std::string text;
  char buffer[1024];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  auto ticks = start_ticks(text);
  long per_second = sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return std::nullopt;
  // The start time counts from boot, as CLOCK_BOOTTIME does; the age carries over to wall time.
  double age_ms = clock_ms(CLOCK_BOOTTIME) - static_cast<double>(*ticks) * 1000.0 / static_cast<double>(per_second);
  // At 100 ticks a second, tick 5000 is 50,000 ms after boot; with the boot clock at 50,300 ms the
  // age is 300 ms, so the result is now less 300.
  return now_epoch_ms() - age_ms;
}

std::string to_json(const StartupTimes& times) {
  std::string out = "{\"first_paint_ms\":";
  append_ms(out, times.first_paint_ms);
  out += ",\"first_call_ms\":";
  append_ms(out, times.first_call_ms);
  out += "}";
  return out;
}

}  // namespace shell
