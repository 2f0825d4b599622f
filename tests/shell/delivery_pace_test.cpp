#include "shell/delivery_pace.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using shell::DeliveryPace;
constexpr std::int64_t ms = 1000;
// An uptime of weeks: nothing may hang on the clock's origin.
constexpr std::int64_t t0 = std::int64_t{3'000'000} * 1'000'000;
constexpr std::size_t line = 400;

TEST(DeliveryPace, TheFirstMessageAndOneAfterAQuietSpellGoAtOnce) {
  DeliveryPace pace;
  EXPECT_EQ(pace.wait_us(0, line), 0);
  EXPECT_EQ(pace.wait_us(t0, line), 0);
  pace.delivered(t0, false);
  EXPECT_EQ(pace.wait_us(t0 + DeliveryPace::busy_us, line), 0);
  EXPECT_EQ(pace.wait_us(t0 + 200 * ms, line), 0);  // five lines a second: each goes as it comes
}

TEST(DeliveryPace, ATrickleThatKeepsComingGathersUntilTheBusyPaceIsOver) {
  DeliveryPace pace;
  pace.delivered(t0, false);
  EXPECT_EQ(pace.wait_us(t0, line), DeliveryPace::busy_us);
  EXPECT_EQ(pace.wait_us(t0 + 20 * ms, line), DeliveryPace::busy_us - 20 * ms);  // fifty lines a second
  EXPECT_EQ(pace.wait_us(t0 + 40 * ms, 3 * line), DeliveryPace::busy_us - 40 * ms);
  pace.delivered(t0 + DeliveryPace::busy_us, false);
  EXPECT_EQ(pace.wait_us(t0 + DeliveryPace::busy_us + ms, line), DeliveryPace::busy_us - ms);
}

TEST(DeliveryPace, AWaitingTrickleIsLookedAtAgainEachFrameSoAFloodStartingMeanwhileIsNotHeldUp) {
  DeliveryPace pace;
  pace.delivered(t0, false);
  EXPECT_EQ(pace.look_again_us(t0 + ms, line), DeliveryPace::frame_us);
  EXPECT_EQ(pace.look_again_us(t0 + DeliveryPace::busy_us - 5 * ms, line), 5 * ms);
  // A frame on, the flood has filled the outbox: it goes now, not when the trickle's pace is over.
  EXPECT_EQ(pace.wait_us(t0 + DeliveryPace::frame_us, DeliveryPace::flood_bytes), 0);
}

TEST(DeliveryPace, AFloodGoesOnAFrameAfterTheLastPiece) {
  struct Case {
    const char* name;
    bool cut;
    std::size_t waiting;
  };
  const Case cases[] = {
      {"the last piece was cut at the cap", true, line},
      {"a flood's worth waits", false, DeliveryPace::flood_bytes},
      {"both", true, 10 * DeliveryPace::flood_bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryPace pace;
    pace.delivered(t0, c.cut);
    EXPECT_EQ(pace.wait_us(t0 + 4 * ms, c.waiting), DeliveryPace::frame_us - 4 * ms);
    EXPECT_EQ(pace.wait_us(t0 + DeliveryPace::frame_us, c.waiting), 0);
  }
  // The flood's last piece was whole and little waits: what comes next is a trickle again.
  DeliveryPace pace;
  pace.delivered(t0, true);
  pace.delivered(t0 + DeliveryPace::frame_us, false);
  EXPECT_EQ(pace.wait_us(t0 + 2 * DeliveryPace::frame_us, line), DeliveryPace::busy_us - DeliveryPace::frame_us);
}

}  // namespace
