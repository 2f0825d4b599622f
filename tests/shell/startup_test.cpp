/*
 * Tests the startup clock: reading a process's start ticks from its status line, turning them into
 * wall-clock time, and writing the measured times as JSON.
 */
#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(StartupClock, StartTicksAreTheTwentySecondField) {
  struct Case {
    const char* stat;
    std::optional<unsigned long long> ticks;
  };
  // Fields are counted from the last ')', because the command name may hold spaces and
  // parentheses. The state letter is field 3 and the numbers 1 to 18 are fields 4 to 21, so 31337
  // is field 22. A short line, a sign or trailing letters give no value.
  const Case cases[] = {
      {"1234 (brask) S 1 1234 1234 0 -1 4194560 900 0 0 0 5 3 0 0 20 0 9 0 777 12345 678 18446744073709551615", 777},
      // A command name with spaces and a ')' of its own.
      {"42 (a) b) c) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 31337 1 2", 31337},
      {"42 (short) R 1 2 3", std::nullopt},
      {"42 (x) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 1", std::nullopt},
      {"42 (x) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12z 1", std::nullopt},
      {"no parentheses at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::start_ticks(c.stat), c.ticks) << c.stat;
}

TEST(StartupClock, ThisProcessStartedInThePast) {
  auto exec = shell::exec_epoch_ms();
  ASSERT_TRUE(exec.has_value());
  EXPECT_LE(*exec, shell::now_epoch_ms() + 20);  // one kernel tick of rounding
  EXPECT_GT(*exec, shell::now_epoch_ms() - 24.0 * 3600 * 1000);
}

TEST(StartupClock, TimesAreWholeMillisecondsOrNull) {
  EXPECT_EQ(shell::to_json({}), R"({"first_paint_ms":null,"first_call_ms":null})");
  // Rounded to the nearest, not cut: 412.6 becomes 413 and 530.2 becomes 530.
  EXPECT_EQ(shell::to_json({412.6, 530.2}), R"({"first_paint_ms":413,"first_call_ms":530})");
}

}  // namespace
