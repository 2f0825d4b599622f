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
  rest_from_ms_ = now_ms + timeout_ms_;
  blink_ms_.reset();
  shown_ = true;
  settled_ = false;
  // A blinking caret draws a shown frame within a cycle of the timeout; without one, none is followed.
  due_ms_ = rest_from_ms_ + 3 * half_cycle_ms();
  if (!resting_) return std::nullopt;
  resting_ = false;
  return user_;
}

void CaretRest::modifier(std::int64_t now_ms) {
  if (!user_.blink || resting_) return;
  settled_ = false;
  rest_from_ms_ = now_ms + timeout_ms_;
  due_ms_ = rest_from_ms_ + 3 * half_cycle_ms();
}

bool CaretRest::drawn(std::int64_t now_ms) {
  if (!user_.blink || resting_ || settled_ || !due_ms_) return false;
  // How much sooner than half a cycle after a blink a frame still counts as the next one.
  const std::int64_t eighth = half_cycle_ms() / 4;
  if (!blink_ms_) {
    shown_ = true;
  } else if (now_ms - *blink_ms_ >= half_cycle_ms() - eighth) {
    // The first frame from about half a cycle after the last blink: the blink, or a frame of the
    // page's own a little before it, which keeps the count of halves as right.
    shown_ = !shown_;
  } else {
    return false;  // the page's own frame between blinks
  }
  blink_ms_ = now_ms;
  if (!shown_ || now_ms < rest_from_ms_) return false;
  // An eighth of a cycle on, the caret shows whether this frame was the blink or the page's own just
  // before it.
  settled_ = true;
  due_ms_ = now_ms + eighth;
  return true;
}

std::optional<BlinkSettings> CaretRest::step(std::int64_t now_ms) {
  if (!due_ms_ || now_ms < *due_ms_ || resting_) return std::nullopt;
  due_ms_.reset();
  resting_ = true;
  settled_ = false;
  return BlinkSettings{true, resting_blink_time_ms};
}

}  // namespace shell
