/*
 * Works out the pause before the next delivery from when the last one went and whether it was cut.
 */
#include "shell/delivery_pace.hpp"

#include <algorithm>

namespace shell {

std::int64_t DeliveryPace::wait_us(std::int64_t now_us, std::size_t waiting) const {
  const bool flood = cut_ || waiting >= flood_bytes;
  // 10'000 after a delivery, a flood waits 6'000, a trickle 90'000.
  return std::max<std::int64_t>(0, last_us_ + (flood ? frame_us : busy_us) - now_us);
}

std::int64_t DeliveryPace::look_again_us(std::int64_t now_us, std::size_t waiting) const {
  return std::min(wait_us(now_us, waiting), frame_us);
}

void DeliveryPace::delivered(std::int64_t now_us, bool cut) {
  last_us_ = now_us;
  cut_ = cut;
}

}  // namespace shell
