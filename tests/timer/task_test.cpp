/*
 * Runs timer tasks on a hand-moved clock and checks when they fire, retire and let go of their
 * callbacks. A task is started with the clock, a timer and two callbacks: the first fires and
 * returns false once nobody receives any more, the second reports that a one-shot is done.
 * Advancing the clock runs the due callbacks before it returns, so counts can be compared straight
 * afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "timer/manual_clock.hpp"
#include "timer/task.hpp"

using namespace std::chrono;
using testing_support::ManualClock;

namespace {

struct Recorder {
  int fired = 0;
  int retired = 0;
  bool open = true;  // the channel still has its receiver

  // Both callbacks keep a bare pointer to this object, so it must outlive the task and stay where
  // it is. The tests declare it before the task for that reason.
  timer::Firing firing() {
    return {[this] {
              if (!open) return false;
              ++fired;
              return true;
            },
            [this] { ++retired; }};
  }
};

timer::Timer every(double secs) {
  timer::Timer t;
  t.id = "t1";
  t.name = "tick";
  t.interval_secs = secs;
  t.command = "look";
  return t;
}

}  // namespace

TEST(TimerTask, FiresOneFullWaitAfterTheStartAndThenEveryInterval) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  Recorder rec;
  auto task = timer::Task::start(clock, every(2), rec.firing());
  clock->advance(1999ms);
  EXPECT_EQ(rec.fired, 0);
  clock->advance(1ms);
  EXPECT_EQ(rec.fired, 1);
  // Time goes from 2 s to 8 s, with firings at 4, 6 and 8 s. Each wait is set during the firing
  // before it, and the same advance still finds it.
  clock->advance(6s);
  EXPECT_EQ(rec.fired, 4);
  EXPECT_EQ(rec.retired, 0);
  EXPECT_TRUE(task->waiting());
}

TEST(TimerTask, AOneShotFiresOnceAndRetires) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  Recorder rec;
  auto t = every(1);
  t.one_shot = true;
  auto task = timer::Task::start(clock, t, rec.firing());
  clock->advance(10s);
  EXPECT_EQ(rec.fired, 1);
  EXPECT_EQ(rec.retired, 1);
  EXPECT_FALSE(task->waiting());
  EXPECT_EQ(clock->pending(), 0u);
}

TEST(TimerTask, AClosedChannelEndsTheTaskWithoutRetiring) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  Recorder rec;
  auto t = every(1);
  t.one_shot = true;
  rec.open = false;
  auto task = timer::Task::start(clock, t, rec.firing());
  clock->advance(5s);
  EXPECT_EQ(rec.fired, 0);
  EXPECT_EQ(rec.retired, 0);
  EXPECT_FALSE(task->waiting());
}

TEST(TimerTask, AStopLetsGoOfTheFiringAtOnce) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  auto held = std::make_shared<int>(0);  // stands for the channel's sender
  std::weak_ptr<int> watch = held;
  timer::Firing firing{[held] { return true; }, [] {}};
  // From here only the callback holds the int, so the weak pointer expires exactly when the task
  // destroys that callback.
  held.reset();
  auto task = timer::Task::start(clock, every(1), std::move(firing));
  EXPECT_FALSE(watch.expired());
  task->stop();
  // The task itself is still alive here, so the release comes from stop and not from its
  // destructor.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(clock->pending(), 0u);
  clock->advance(5s);
  EXPECT_FALSE(task->waiting());
}

TEST(TimerTask, AStopThatComesDuringAFiringIsNeverLost) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  std::shared_ptr<timer::Task> task;
  std::thread stopper;
  int fired = 0;
  // The stop arrives from another thread while the items are being queued, as a disconnect can.
  task = timer::Task::start(clock, every(1), {[&] {
                                               ++fired;
                                               stopper = std::thread([&] { task->stop(); });
                                               return true;
                                             },
                                             [] {}});
  clock->advance(1s);
  // Once joined, stop has returned, so five more seconds must bring no firing, whichever side of
  // the next wait's setup it landed on.
  stopper.join();
  clock->advance(5s);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(task->waiting());

  // A one-shot whose retirement stops it: nothing more is waited for.
  auto once = every(1);
  once.one_shot = true;
  std::shared_ptr<timer::Task> second;
  int second_fired = 0;
  // The task is stopped from inside its own callback, so stop must not wait for that callback to
  // end.
  second = timer::Task::start(clock, once, {[&] { return ++second_fired, true; }, [&] { second->stop(); }});
  clock->advance(3s);
  EXPECT_EQ(second_fired, 1);
  EXPECT_EQ(clock->pending(), 0u);
}

TEST(TimerTask, AWallClockStepDoesNotMoveAnIntervalFiring) {
  auto clock = std::make_shared<ManualClock>(system_clock::now());
  Recorder rec;
  auto task = timer::Task::start(clock, every(10), rec.firing());
  clock->set_wall(system_clock::now() - hours(5));
  clock->advance(10s);
  EXPECT_EQ(rec.fired, 1);
}
