// The timers' clock on the shared runtime: waits fire once their time has passed, and a stop
// reaches every wait of a batch, so none lingers until its own time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "lib/eventually.hpp"
#include "lib/runtime.hpp"
#include "lib/timer_clock.hpp"

using namespace std::chrono_literals;

using testing_support::eventually;

TEST(RuntimeClock, AWaitFiresOnceAndCancelledOnesLetGoOfTheirCallbacksAtOnce) {
  lib::Runtime runtime(2);
  auto clock = lib::runtime_clock(runtime);
  std::atomic<int> fired{0};
  auto soon = clock->after(1ms, [&] { ++fired; });
  ASSERT_TRUE(eventually([&] { return fired == 1; }));

  // Each callback holds the token: once every cancelled wait has ended, only this copy is left.
  auto token = std::make_shared<int>(0);
  std::vector<std::unique_ptr<timer::Clock::Wait>> waits;
  for (int i = 0; i < 500; ++i) waits.push_back(clock->after(1h, [token, &fired] { ++fired; }));
  EXPECT_EQ(token.use_count(), 501);
  for (auto& wait : waits) wait->cancel();
  EXPECT_TRUE(eventually([&] { return token.use_count() == 1; })) << token.use_count();
  waits.clear();
  EXPECT_EQ(fired, 1);
}
