/*
 * Pins down how a time-of-day text is parsed and how long a timer has to wait before its next
 * firing. The tests only calculate: each passes in its own wall-clock reading and compares the
 * returned delay, so nothing really waits. Tests of local times put fixed daylight-saving rules in
 * force through the environment, then build both the reading and the expected instant with one
 * helper. The zone object must exist before the first local time is built, because the conversion
 * uses the rules in force at that moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "timer/schedule.hpp"

using namespace std::chrono;
using timer::TimeOfDay;

namespace {

// POSIX offsets are what is added to local time to reach UTC, so CET-1 is one hour ahead of it.
// M3.5.0 is the last Sunday of March, at 02:00 when no time is given; M10.5.0/3 is the last Sunday
// of October at 03:00.
constexpr const char* europe = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Local time rules for one test, without a time-zone database.
class Zone {
 public:
  explicit Zone(const char* rules) {
    // Copied before setenv, which may overwrite the storage that getenv points to.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", rules, 1);
    tzset();
  }
  ~Zone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty means TZ was not set at all, so the destructor removes it instead of setting it to an
  // empty text.
  std::optional<std::string> saved_;
};

// A local wall time in the zone in force; `dst` -1 lets the rules decide.
system_clock::time_point local(int y, int mon, int d, int h, int min, int s = 0, int dst = -1) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  // The choice matters in a repeated hour: 02:30 on 31 October 2027 comes twice under the European
  // rules, and 1 picks the first, still in summer time.
  tm.tm_isdst = dst;
  return system_clock::from_time_t(std::mktime(&tm));
}

timer::Timer at(std::string when) {
  timer::Timer t;
  t.mode = timer::Mode::at;
  t.at = std::move(when);
  return t;
}

timer::Timer every(double secs) {
  timer::Timer t;
  t.interval_secs = secs;
  return t;
}

}  // namespace

TEST(TimerParseAt, AcceptsClockTimesAndRefusesTheRest) {
  // Outer blanks, a plus sign and leading zeros are accepted, blanks inside are not. 4294967296 is
  // 2^32, which would wrap to hour 0 in 32 bits. The no-break-space literal is split so that the 7
  // does not become part of the hex escape.
  struct Row {
    const char* text;
    std::optional<TimeOfDay> want;
  } rows[] = {
      {"7:05", TimeOfDay{7, 5, 0}},      {"07:05", TimeOfDay{7, 5, 0}},
      {" 07:05:09 ", TimeOfDay{7, 5, 9}}, {"+7:05", TimeOfDay{7, 5, 0}},
      {"23:59:59", TimeOfDay{23, 59, 59}}, {"00:00", TimeOfDay{0, 0, 0}},
      {"0007:05", TimeOfDay{7, 5, 0}},   {"24:00", std::nullopt},
      {"7:60", std::nullopt},            {"7:05:60", std::nullopt},
      {"7", std::nullopt},               {"7:05:", std::nullopt},
      {"7:05:09:00", std::nullopt},      {"7 :05", std::nullopt},
      {"-1:00", std::nullopt},           {"", std::nullopt},
      {"4294967296:00", std::nullopt},   {"+:05", std::nullopt},
      {"7:+", std::nullopt},             {"\xC2\xA0" "7:05\xC2\xA0", TimeOfDay{7, 5, 0}},
  };
  for (const auto& r : rows) EXPECT_EQ(timer::parse_at(r.text), r.want) << r.text;
}

TEST(TimerNextDelay, EveryWaitsItsIntervalWithinBounds) {
  const auto now = system_clock::now();
  // Intervals are held between 200 ms and 31,536,000 s, which is 365 days: 0.1 is raised, 1e12 is
  // cut. NaN and infinity get the lower bound.
  struct Row {
    double interval;
    nanoseconds want;
  } rows[] = {
      {5, 5s}, {0.1, 200ms}, {0.2, 200ms}, {1.5, 1500ms}, {31'536'000, 31'536'000s},
      {1e12, 31'536'000s}, {NAN, 200ms}, {INFINITY, 200ms},
  };
  for (const auto& r : rows) EXPECT_EQ(timer::next_delay(every(r.interval), true, now), r.want) << r.interval;

  auto varied = every(10);
  varied.vary = true;
  varied.max_secs = 20;
  for (int i = 0; i < 200; ++i) {
    const auto d = *timer::next_delay(varied, i == 0, now);
    EXPECT_GE(d, 10s);
    EXPECT_LT(d, 20s);
  }
  // A maximum below the interval leaves no range to draw from, so the plain 10 s come back.
  varied.max_secs = 0;
  EXPECT_EQ(timer::next_delay(varied, true, now), 10s);

  auto once = every(5);
  once.one_shot = true;
  EXPECT_EQ(timer::next_delay(once, true, now), 5s);
  EXPECT_EQ(timer::next_delay(once, false, now), std::nullopt);
}

TEST(TimerNextDelay, AtFindsTheNextLocalTimeOfDay) {
  Zone zone(europe);
  // From 23:30 on 27 March to 12:00 on the 28th is 11.5 hours, not 12.5, as the hour from 02:00 is
  // skipped. 02:30 does not exist that day, so the search goes on to the 29th.
  struct Row {
    const char* name;
    const char* at;
    system_clock::time_point now;
    std::optional<system_clock::time_point> fired_for;
    std::optional<system_clock::time_point> next;
  } rows[] = {
      {"later today", "18:00", local(2027, 6, 1, 12, 0), {}, local(2027, 6, 1, 18, 0)},
      {"passed: tomorrow", "08:00", local(2027, 6, 1, 12, 0), {}, local(2027, 6, 2, 8, 0)},
      {"equal to now: tomorrow", "12:00", local(2027, 6, 1, 12, 0), {}, local(2027, 6, 2, 12, 0)},
      // Sunday of the spring change has 23 hours; now + 24 h would already be Monday.
      {"the 23-hour day", "12:00", local(2027, 3, 27, 23, 30), {}, local(2027, 3, 28, 12, 0)},
      {"skipped hour: the day after", "02:30", local(2027, 3, 27, 12, 0), {}, local(2027, 3, 29, 2, 30)},
      {"repeated hour: the first", "02:30", local(2027, 10, 30, 12, 0), {}, local(2027, 10, 31, 2, 30, 0, 1)},
      // A wake a millisecond early must not fire the same time of day again.
      {"woken early after firing", "12:00", local(2027, 6, 1, 12, 0) - 1ms, local(2027, 6, 1, 12, 0),
       local(2027, 6, 2, 12, 0)},
      {"fired yesterday", "12:00", local(2027, 6, 1, 11, 0), local(2027, 5, 31, 12, 0), local(2027, 6, 1, 12, 0)},
      {"unparsable", "25:00", local(2027, 6, 1, 12, 0), {}, std::nullopt},
  };
  for (const auto& r : rows) {
    const auto got = timer::next_delay(at(r.at), true, r.now, r.fired_for);
    if (!r.next) {
      EXPECT_EQ(got, std::nullopt) << r.name;
      continue;
    }
    // Must stop the test here, since the next check dereferences the delay.
    ASSERT_TRUE(got) << r.name;
    EXPECT_EQ(r.now + duration_cast<system_clock::duration>(*got), *r.next) << r.name;
  }
  // Sub-second precision: the wait runs to the nanosecond.
  const auto now = local(2027, 6, 1, 11, 59, 59) + 250ms;
  EXPECT_EQ(timer::next_delay(at("12:00"), true, now), nanoseconds(750ms));
  // A one-shot "at" timer has no second firing.
  auto once = at("12:00");
  once.one_shot = true;
  EXPECT_EQ(timer::next_delay(once, false, now), std::nullopt);
}

TEST(TimerNextDelay, AtFollowsSouthernHemisphereRules) {
  Zone zone(sydney);
  // The first Sunday of October has 23 hours there.
  EXPECT_EQ(local(2027, 10, 2, 23, 30) + duration_cast<system_clock::duration>(
                                            *timer::next_delay(at("12:00"), true, local(2027, 10, 2, 23, 30))),
            local(2027, 10, 3, 12, 0));
  // 02:30 on 3 October falls in the skipped hour, so the firing moves to the 4th.
  EXPECT_EQ(local(2027, 10, 2, 12, 0) + duration_cast<system_clock::duration>(
                                           *timer::next_delay(at("2:30"), true, local(2027, 10, 2, 12, 0))),
            local(2027, 10, 4, 2, 30));
}
