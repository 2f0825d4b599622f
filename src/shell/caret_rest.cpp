#include "shell/caret_rest.hpp"

#include <algorithm>

namespace shell {

CaretRest::CaretRest(BlinkSettings user, int timeout_s)
    : user_(user), timeout_ms_(std::int64_t{std::max(timeout_s, 1)} * 1000) {
  // GTK keeps the cycle at 100 ms or more; a value from elsewhere is held to the same.
  user_.time_ms = std::max(user_.time_ms, 100);
  resting_ = !user_.blink;
}

BlinkSettings CaretRest::initial() const { return resting_ ? BlinkSettings{true, resting_blink_time_ms} : user_; }

std::optional<BlinkSettings> CaretRest::input(std::int64_t now_ms) {
  if (!user_.blink) return std::nullopt;
  // In the middle of the first shown half after the timeout: WebKit's next blink, which would hide
  // the caret, finds the long interval instead whether the web process is late or early by less than
  // a quarter cycle, and the caret stays shown.
  const std::int64_t cycle = 2 * half_cycle_ms();
  const std::int64_t shown_from = (timeout_ms_ + cycle - 1) / cycle * cycle;
  due_ms_ = now_ms + shown_from + half_cycle_ms() / 2 + blink_lag_ms;
  if (!resting_) return std::nullopt;
  resting_ = false;
  return user_;
}

std::optional<BlinkSettings> CaretRest::step(std::int64_t now_ms) {
  if (!due_ms_ || now_ms < *due_ms_ || resting_) return std::nullopt;
  due_ms_.reset();
  resting_ = true;
  return BlinkSettings{true, resting_blink_time_ms};
}

}  // namespace shell
