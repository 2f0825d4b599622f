#pragma once
// When the web view's caret may stop blinking, as a native GTK field's does after
// gtk-cursor-blink-timeout seconds without input. WebKit blinks a focused field's caret for as long as
// it has focus, and every blink keeps the window's refresh ticking (about 130 wakeups a second idle);
// its own "no blink" (gtk-cursor-blink off) is dearer still, a 0 ms caret timer while the caret shows.
// What costs nothing is a blink interval longer than the time since the last blink: at its next blink
// WebKit then leaves the caret as it is and stops its timer until the caret moves. So the caret rests
// by such an interval, and a key or a click gives the player's blinking back. Where the interval
// reaches the web process is a matter of load, so it may stop the caret hidden: the shell then has the
// page take the field's caret away for a frame and put it back, which starts WebKit's caret afresh,
// shown, under the long interval.
//
// When: while the caret shows, so that putting it back is not seen. WebKit blinks no sooner than half
// a cycle after its last blink, each blink a frame of its own, and each blink is some milliseconds
// late, which adds up over a timeout (about 20 ms a blink seen on an idle machine, 0.4 s over the
// default 10 s). So the blinks are followed frame by frame from the one that draws the moved caret,
// rather than timed from the key.
// No GTK here: the shell tells of keys, clicks and frames and sets what `CaretRest` answers.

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

class CaretRest {
 public:
  // `user` is what the desktop asked for, `timeout_s` its gtk-cursor-blink-timeout.
  CaretRest(BlinkSettings user, int timeout_s);

  // What the view gets first. A player who turned blinking off gets a caret that rests from the start.
  BlinkSettings initial() const;
  // A key or a click at `now_ms` (a monotonic clock): the settings to set, if they change.
  std::optional<BlinkSettings> input(std::int64_t now_ms);
  // A modifier key alone at `now_ms`: the timeout counts from it, but the caret has not moved, so its
  // blinks go on as they were, and a resting caret stays at rest.
  void modifier(std::int64_t now_ms);
  // The view drew a frame at `now_ms`; answers whether `due` moved.
  bool drawn(std::int64_t now_ms);
  // When `step` is next due, if ever: the rest, an eighth of a cycle after a frame that showed the
  // caret past the timeout, or a cycle and a half past it for a view that draws no blinks to follow.
  std::optional<std::int64_t> due() const { return due_ms_; }
  // The step due at `now_ms`: the settings to set, after which the page starts the caret afresh.
  std::optional<BlinkSettings> step(std::int64_t now_ms);

 private:
  std::int64_t half_cycle_ms() const { return user_.time_ms / 2; }

  BlinkSettings user_;
  std::int64_t timeout_ms_;
  bool resting_ = false;
  std::optional<std::int64_t> due_ms_;
  // Since the last key or click: when the timeout ends, and the last frame taken for a blink, with
  // whether it showed the caret. None yet: the next frame is the moved caret's, shown.
  std::int64_t rest_from_ms_ = 0;
  std::optional<std::int64_t> blink_ms_;
  bool shown_ = true;
  bool settled_ = false;  // due follows a shown frame
};

}  // namespace shell
