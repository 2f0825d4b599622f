#pragma once
// When the shell may hand the page its next batch of channel messages. Each delivery is a round trip
// to the web process and a turn of the page's event loop (about 1.5 ms of CPU across the processes),
// while the page applies rows that keep coming at most every 100 ms anyway. So a message after a quiet
// spell goes at once, and while a trickle keeps coming its messages gather for `busy_us`, as long as the
// page's own pace: a delivery in between would only wait in the page for the same frame. A flood does
// not wait for that: when the last delivery was cut at its size cap or `flood_bytes` are waiting, the
// next piece goes a frame after the last, so the page takes a flood as fast as before. No GTK here: the
// shell tells of deliveries and asks how long to wait.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace shell {

class DeliveryPace {
 public:
  static constexpr std::int64_t frame_us = 16'000;
  static constexpr std::int64_t busy_us = 100'000;
  static constexpr std::size_t flood_bytes = 64 * 1024;

  // Microseconds from `now_us` until the next delivery of the `waiting` bytes may go; 0 is at once.
  std::int64_t wait_us(std::int64_t now_us, std::size_t waiting) const;
  // How long to sleep before looking again, 0 when the delivery may go now: no more than a frame, since
  // a flood may start meanwhile and should not sit out a trickle's pace.
  std::int64_t look_again_us(std::int64_t now_us, std::size_t waiting) const;
  // A delivery went at `now_us`; `cut` when messages were left behind for the next one.
  void delivered(std::int64_t now_us, bool cut);

 private:
  std::int64_t last_us_ = std::numeric_limits<std::int64_t>::min() / 2;
  bool cut_ = false;
};

}  // namespace shell
