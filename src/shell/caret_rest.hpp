#pragma once
// When the web view's caret may stop blinking, as a native GTK field's does after
// gtk-cursor-blink-timeout seconds without input. WebKit blinks a focused field's caret for as long as
// it has focus, and every blink keeps the window's refresh ticking (about 130 wakeups a second idle);
// its own "no blink" (gtk-cursor-blink off) is dearer still, a 0 ms caret timer while the caret shows.
// What costs nothing is a blink interval longer than the time since the last blink: at its next blink
// WebKit then leaves the caret as it is and stops its timer until the caret moves. So the caret rests
// by such an interval, set while it shows, and a key or a click gives the player's blinking back. No
// GTK here: the shell sets what `CaretRest` answers.

#include <cstdint>
#include <optional>

namespace shell {

// The two GTK settings WebKit's caret follows: gtk-cursor-blink and gtk-cursor-blink-time.
struct BlinkSettings {
  bool blink = true;
  int time_ms = 1200;  // a whole on-and-off cycle

  bool operator==(const BlinkSettings&) const = default;
};

// gtk-cursor-blink-time's largest value: an interval of about twelve days.
inline constexpr int resting_blink_time_ms = 2147483647;
// How far the web process's caret lags behind the key that moved it, about.
inline constexpr std::int64_t blink_lag_ms = 50;

class CaretRest {
 public:
  // `user` is what the desktop asked for, `timeout_s` its gtk-cursor-blink-timeout.
  CaretRest(BlinkSettings user, int timeout_s);

  // What the view gets first. A player who turned blinking off gets a caret that rests from the start.
  BlinkSettings initial() const;
  // A key or a click at `now_ms` (a monotonic clock): the settings to set, if they change.
  std::optional<BlinkSettings> input(std::int64_t now_ms);
  // When `step` is next due, if ever.
  std::optional<std::int64_t> due() const { return due_ms_; }
  // The step due at `now_ms`: the settings to set.
  std::optional<BlinkSettings> step(std::int64_t now_ms);

 private:
  // WebKit shows the caret for half a cycle from the caret's last move, hides it for half, and so on.
  std::int64_t half_cycle_ms() const { return user_.time_ms / 2; }

  BlinkSettings user_;
  std::int64_t timeout_ms_;
  bool resting_ = false;
  std::optional<std::int64_t> due_ms_;
};

}  // namespace shell
