#include "shell/caret_rest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using shell::BlinkSettings;
using shell::CaretRest;

constexpr BlinkSettings blinking{true, 1000};
constexpr BlinkSettings resting{true, shell::resting_blink_time_ms};

// The view's frames on an idle machine after a key at 1072 ms, blink time 1000 ms: the typed letter
// with the caret shown, the page's own frame after it, then WebKit's blinks, each about 19 ms late, so
// that by the 10 s timeout the blinks are 0.35 s behind a count from the key.
const std::vector<std::int64_t> blinks_after_a_key = {1089, 1199, 1594, 2097, 2616, 3135, 3654, 4174, 4693, 5212,
                                                     5732, 6260, 6778, 7298, 7816, 8335, 8855, 9374, 9893, 10412,
                                                     10931, 11450, 11969, 12488};

// Feeds the frames, then the step when due: the time the caret rests at, if it does by `until`.
std::optional<std::int64_t> rests_at(CaretRest& rest, const std::vector<std::int64_t>& frames, std::int64_t until) {
  std::size_t next = 0;
  for (std::int64_t now = 0; now <= until; ++now) {
    while (next < frames.size() && frames[next] == now) rest.drawn(frames[next++]);
    if (rest.step(now)) return now;
  }
  return std::nullopt;
}

TEST(CaretRest, TheRestFollowsTheBlinksDrawnAndLandsWhileTheCaretShows) {
  CaretRest rest(blinking, 10);
  EXPECT_EQ(rest.initial(), blinking);
  EXPECT_EQ(rest.input(1072), std::nullopt);  // already blinking: nothing to set
  // 10931 is past the timeout but hides the caret (the 19th blink); 11450 shows it.
  EXPECT_EQ(rests_at(rest, blinks_after_a_key, 20'000), 11450 + 125);
  EXPECT_EQ(rest.step(60'000), std::nullopt);  // rests once
  EXPECT_FALSE(rest.drawn(61'000));
  // A key while resting gives the blink back and starts again from the key.
  EXPECT_EQ(rest.input(70'000), blinking);
  EXPECT_EQ(rest.input(70'500), std::nullopt);
  std::vector<std::int64_t> later;
  for (std::int64_t t : blinks_after_a_key) later.push_back(t - 1072 + 70'500);
  EXPECT_EQ(rests_at(rest, later, 90'000), 11450 - 1072 + 70'500 + 125);
}

TEST(CaretRest, ThePagesOwnFramesDoNotMiscountTheBlinks) {
  struct Case {
    const char* name;
    std::int64_t offset;  // after each blink from the third on, one frame of the page's own
  };
  // Just after a blink, midway, and a little before the next one, which then stands for it.
  const Case cases[] = {{"just after", 30}, {"midway", 260}, {"just before the next", 420}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> frames;
    for (std::size_t i = 0; i < blinks_after_a_key.size(); ++i) {
      frames.push_back(blinks_after_a_key[i]);
      if (i >= 2 && i + 1 < blinks_after_a_key.size()) frames.push_back(blinks_after_a_key[i] + c.offset);
    }
    CaretRest rest(blinking, 10);
    rest.input(1072);
    const auto at = rests_at(rest, frames, 20'000);
    ASSERT_TRUE(at.has_value());
    // While the caret shows: after the shown blink at 11450 and before the hiding one at 11969.
    EXPECT_GE(*at, 11450);
    EXPECT_LT(*at, 11969 - 250);
  }
}

TEST(CaretRest, AModifierAloneMovesTheTimeoutButNotTheCount) {
  CaretRest rest(blinking, 10);
  rest.input(1072);
  // Shift at 5 s, between a shown blink (4693) and a hiding one (5212): the count goes on from the
  // blinks, and the rest waits for the first shown one 10 s after the Shift.
  std::vector<std::int64_t> frames = blinks_after_a_key;
  for (std::int64_t t = 13007; t <= 17000; t += 519) frames.push_back(t);
  std::size_t next = 0;
  std::optional<std::int64_t> at;
  for (std::int64_t now = 0; now <= 20'000 && !at; ++now) {
    if (now == 5000) rest.modifier(now);
    while (next < frames.size() && frames[next] == now) rest.drawn(frames[next++]);
    if (rest.step(now)) at = now;
  }
  // The recorded blinks end with 12488 showing the caret; on at 519 ms, 15083 hides it and 15602 is the
  // first shown one past 15000.
  EXPECT_EQ(at, 15602 + 125);
  // While resting, a modifier changes nothing.
  rest.modifier(30'000);
  EXPECT_EQ(rest.due(), std::nullopt);
  EXPECT_FALSE(rest.drawn(30'500));
}

TEST(CaretRest, AViewThatDrawsNoBlinksRestsACycleAndAHalfPastTheTimeout) {
  CaretRest rest(blinking, 10);
  rest.input(0);
  EXPECT_EQ(rest.due(), 11'500);
  EXPECT_EQ(rests_at(rest, {20, 130}, 20'000), 11'500);
}

TEST(CaretRest, DesktopSettings) {
  struct Case {
    const char* name;
    BlinkSettings user;
    int timeout_s;
    BlinkSettings initial;
    std::optional<std::int64_t> due_after_key_at_0;  // none: never a step
  };
  const Case cases[] = {
      // A player who turned blinking off: a caret at rest from the start. WebKit's own "off" would
      // run a 0 ms caret timer for as long as the caret shows.
      {"blinking off", {false, 1200}, 10, resting, std::nullopt},
      {"a slow blink", {true, 3000}, 10, {true, 3000}, 10'000 + 4500},
      {"a timeout below GTK's least", {true, 1000}, 0, {true, 1000}, 1000 + 1500},
      {"a blink time below GTK's least", {true, 10}, 1, {true, 100}, 1000 + 150},
      {"the longest timeout", {true, 1000}, 2147483647, {true, 1000}, 2147483647LL * 1000 + 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaretRest rest(c.user, c.timeout_s);
    EXPECT_EQ(rest.initial(), c.initial);
    EXPECT_EQ(rest.input(0), std::nullopt);
    EXPECT_EQ(rest.due(), c.due_after_key_at_0);
    if (!c.user.blink) {
      EXPECT_FALSE(rest.drawn(500));
      EXPECT_EQ(rest.step(1'000'000'000), std::nullopt);
      EXPECT_EQ(rest.input(1'000'000'001), std::nullopt);  // input never makes it blink
    }
  }
}

}  // namespace
