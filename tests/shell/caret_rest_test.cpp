#include "shell/caret_rest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using shell::BlinkSettings;
using shell::CaretRest;

constexpr BlinkSettings blinking{true, 1200};
constexpr BlinkSettings resting{true, shell::resting_blink_time_ms};

TEST(CaretRest, AfterTheTimeoutTheCaretRestsWhileShownAndInputBringsTheBlinkBack) {
  CaretRest rest(blinking, 10);
  EXPECT_EQ(rest.initial(), blinking);
  EXPECT_EQ(rest.input(1000), std::nullopt);  // already blinking: nothing to set
  // The first cycle that starts at or after 10 s from the key (9 cycles of 1.2 s), in the middle of
  // its shown half, a little late as the web process is.
  const std::int64_t due = 1000 + 10'800 + 300 + shell::blink_lag_ms;
  EXPECT_EQ(rest.due(), due);
  EXPECT_EQ(rest.step(due - 1), std::nullopt);
  EXPECT_EQ(rest.step(due), resting);
  EXPECT_EQ(rest.due(), std::nullopt);
  EXPECT_EQ(rest.step(due + 60'000), std::nullopt);  // rests once
  // A key while resting gives the blink back and starts the count again, from the last key.
  EXPECT_EQ(rest.input(70'000), blinking);
  EXPECT_EQ(rest.input(70'500), std::nullopt);
  EXPECT_EQ(rest.due(), 70'500 + 10'800 + 300 + shell::blink_lag_ms);
  EXPECT_EQ(rest.step(*rest.due()), resting);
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
      {"a slow blink", {true, 3000}, 10, {true, 3000}, 12'000 + 750 + shell::blink_lag_ms},
      {"a timeout of one cycle", {true, 2000}, 2, {true, 2000}, 2000 + 500 + shell::blink_lag_ms},
      {"a timeout below GTK's least", {true, 1000}, 0, {true, 1000}, 1000 + 250 + shell::blink_lag_ms},
      {"a blink time below GTK's least", {true, 10}, 1, {true, 100}, 1000 + 25 + shell::blink_lag_ms},
      {"the longest timeout", {true, 1000}, 2147483647, {true, 1000}, 2147483647LL * 1000 + 250 + shell::blink_lag_ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaretRest rest(c.user, c.timeout_s);
    EXPECT_EQ(rest.initial(), c.initial);
    EXPECT_EQ(rest.input(0), std::nullopt);
    EXPECT_EQ(rest.due(), c.due_after_key_at_0);
    if (!c.user.blink) {
      EXPECT_EQ(rest.step(1'000'000'000), std::nullopt);
      EXPECT_EQ(rest.input(1'000'000'001), std::nullopt);  // input never makes it blink
    }
  }
}

}  // namespace
