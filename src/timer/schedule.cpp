#include "timer/schedule.hpp"

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "base/space.hpp"

namespace timer {
namespace {

// One or more ASCII digits with an optional leading plus sign, within 32 bits.
std::optional<unsigned> parse_number(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

double clamp_secs(double secs) {
  if (!std::isfinite(secs)) return min_interval_secs;
  return std::fmin(std::fmax(secs, min_interval_secs), max_interval_secs);
}

std::chrono::nanoseconds seconds(double secs) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(secs));
}

// The instant of a local date and time, or none when the time does not exist on that date (the hour
// skipped when daylight-saving time begins). In the hour repeated when it ends, the earlier instant.
std::optional<std::time_t> local_instant(const std::tm& date, const TimeOfDay& at) {
  std::optional<std::time_t> best;
  for (int dst : {0, 1}) {
    std::tm asked = date;
    asked.tm_hour = static_cast<int>(at.hour);
    asked.tm_min = static_cast<int>(at.minute);
    asked.tm_sec = static_cast<int>(at.second);
    asked.tm_isdst = dst;
    std::tm got = asked;
    const std::time_t t = std::mktime(&got);
    if (t == static_cast<std::time_t>(-1)) continue;
    // mktime moves a time given under the wrong flag by the offset's difference; only a flag that
    // keeps every asked field names a real local time.
    if (got.tm_year != asked.tm_year || got.tm_mon != asked.tm_mon || got.tm_mday != asked.tm_mday ||
        got.tm_hour != asked.tm_hour || got.tm_min != asked.tm_min || got.tm_sec != asked.tm_sec)
      continue;
    if (!best || t < *best) best = t;
  }
  return best;
}

}  // namespace

std::optional<TimeOfDay> parse_at(std::string_view text) {
  text = base::trim_space(text);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
  unsigned values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto n = parse_number(pieces[i]);
    if (!n) return std::nullopt;
    values[i] = *n;
  }
  if (values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
  return TimeOfDay{values[0], values[1], values[2]};
}

std::optional<WallTime> next_at(const TimeOfDay& at, WallTime after) {
  const std::time_t now_t = std::chrono::system_clock::to_time_t(after);
  std::tm today{};
  if (!localtime_r(&now_t, &today)) return std::nullopt;
  // Today and the next two calendar dates, each found from noon so no day is skipped or repeated
  // when a day has 23 or 25 hours.
  for (int k = 0; k < 3; ++k) {
    std::tm date{};
    date.tm_year = today.tm_year;
    date.tm_mon = today.tm_mon;
    date.tm_mday = today.tm_mday + k;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    if (std::mktime(&date) == static_cast<std::time_t>(-1)) continue;
    const auto t = local_instant(date, at);
    if (!t) continue;
    const WallTime instant = std::chrono::system_clock::from_time_t(*t);
    if (instant > after) return instant;
  }
  return std::nullopt;
}

std::optional<std::chrono::nanoseconds> next_delay(const Timer& timer, bool first_wait, WallTime now,
                                                   std::optional<WallTime> fired_for) {
  if (!first_wait && timer.one_shot) return std::nullopt;
  const double base = clamp_secs(timer.interval_secs);
  if (timer.mode == Mode::at) {
    const auto at = parse_at(timer.at);
    if (!at) return std::nullopt;
    const WallTime after = fired_for && *fired_for > now ? *fired_for : now;
    const auto instant = next_at(*at, after);
    if (!instant) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(*instant - now);
  }
  if (timer.vary) {
    const double hi = clamp_secs(timer.max_secs);
    if (hi > base) {
      thread_local std::mt19937_64 generator{std::random_device{}()};
      return seconds(std::uniform_real_distribution<double>(base, hi)(generator));
    }
  }
  return seconds(base);
}

}  // namespace timer
