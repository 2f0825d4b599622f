/*
 * Checks the state shared by the app's commands and the runtime that runs their tasks. Looking up
 * an id creates its session on first use, and later lookups return that same object from whichever
 * thread, until the entry is erased from the registry. Much of the state sits behind named locks,
 * and a lock's name appears in the panic text once it is poisoned. The runtime tests show that a
 * failing task leaves later ones able to run, and that destruction waits for work already under
 * way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/panic.hpp"
#include "lib/runtime.hpp"
#include "lib/state.hpp"

TEST(AppState, StartsEmptyWithCapsAtZero) {
  lib::ConnState state;
  EXPECT_TRUE(state.sessions.lock()->empty());
  EXPECT_EQ(state.maps.lock()->size(), 0u);
  EXPECT_EQ(state.stack_cap.load(), 0u);
  EXPECT_EQ(state.speedwalk_cap.load(), 0u);
}

TEST(AppState, NewSessionHasEveryPartAtItsDefault) {
  lib::ConnState state;
  // The last id is the largest 32-bit unsigned value, so both ends of the range must work as
  // ordinary ids. Each lookup adds one entry, hence the three counted after the loop.
  for (lib::SessionId sid : {0u, 1u, 4294967295u}) {
    auto session = lib::session(state, sid);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->conn.lock()->generation, 0u);
    EXPECT_FALSE(session->echo_off->load());
    EXPECT_EQ(session->world.lock()->name, "");
    EXPECT_TRUE(session->booted->lock()->empty());
    EXPECT_EQ(session->charset->state(), (net::CharsetState{net::Encoding::Utf8, false}));
    EXPECT_TRUE(session->feeds.gmcp->lock()->empty());
    EXPECT_TRUE(session->feeds.mssp->lock()->empty());
    EXPECT_TRUE(session->macros.lock()->empty());
    EXPECT_EQ(session->input.lock()->stack_char, ";");
    EXPECT_EQ(session->input.lock()->speedwalk_prefix, ".");
    EXPECT_TRUE(session->wires->lock()->empty());
    EXPECT_TRUE(session->plugin_rules.lock()->is_empty());
  }
  EXPECT_EQ(state.sessions.lock()->size(), 3u);
}

TEST(AppState, SameIdGivesTheSameSessionAndOtherIdsTheirOwn) {
  lib::ConnState state;
  auto first = lib::session(state, 7);
  *first->world.lock() = {"Discworld"};
  first->conn.lock()->generation = 3;
  auto again = lib::session(state, 7);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(again->world.lock()->name, "Discworld");
  // Shared parts are handles: a holder's copy sees what the session's owner puts in later.
  auto charset = first->charset;
  again->charset->set(net::Encoding::Utf8, true);
  EXPECT_TRUE(charset->state().explicit_);
  auto other = lib::session(state, 8);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(other->conn.lock()->generation, 0u);

  // Once its entry leaves the registry the id starts afresh, while old holders keep theirs.
  state.sessions.lock()->erase(7);
  auto fresh = lib::session(state, 7);
  EXPECT_NE(fresh.get(), first.get());
  EXPECT_EQ(fresh->conn.lock()->generation, 0u);
  EXPECT_EQ(first->world.lock()->name, "Discworld");
}

TEST(AppState, SessionsFromManyThreadsShareOneEntryPerId) {
  lib::ConnState state;
  std::vector<std::future<lib::Session*>> found;
  for (int t = 0; t < 8; ++t)
    found.push_back(std::async(std::launch::async, [&] { return lib::session(state, 5).get(); }));
  // A future gives up its value once, so the first is read here and the loop starts at 1. A race
  // that created two sessions would show as differing pointers.
  lib::Session* first = found.front().get();
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_EQ(found[i].get(), first);
}

TEST(AppState, LocksCarryTheirNamesAndPanicWhenPoisoned) {
  lib::ConnState state;
  auto session = lib::session(state, 1);
  EXPECT_STREQ(state.sessions.name(), "sessions");
  EXPECT_STREQ(state.maps.name(), "maps");
  EXPECT_STREQ(session->conn.name(), "conn state");
  EXPECT_STREQ(session->world.name(), "world");
  EXPECT_STREQ(session->booted->name(), "booted");
  EXPECT_STREQ(session->feeds.gmcp->name(), "gmcp");
  EXPECT_STREQ(session->feeds.mssp->name(), "mssp");
  EXPECT_STREQ(session->macros.name(), "macros");
  EXPECT_STREQ(session->input.name(), "input");
  EXPECT_STREQ(session->wires->name(), "wires");
  EXPECT_STREQ(session->plugin_rules.name(), "plugin rules");

  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the lock.
    // Leaving the block normally would not.
    auto held = state.sessions.lock();
    throw std::runtime_error("a command failed while holding the registry");
  } catch (const std::runtime_error&) {
  }
  try {
    lib::session(state, 1);
    FAIL() << "expected a panic";
  } catch (const base::Panic& p) {
    EXPECT_STREQ(p.what(), "sessions poisoned");
  }
  // Other locks are untouched by that poisoning.
  EXPECT_EQ(session->conn.lock()->generation, 0u);
}

TEST(Runtime, TaskPanicEndsOnlyThatTask) {
  lib::Runtime runtime(2);
  std::promise<std::thread::id> ran;
  // An exception that escaped a thread's function would terminate the whole process, so the
  // runtime has to stop both kinds, the panic and the plain exception, at the task's edge.
  runtime.spawn("panicking", [] { base::panic("timers poisoned"); });
  runtime.spawn("throwing", [] { throw std::logic_error("broken"); });
  runtime.spawn("after", [&] { ran.set_value(std::this_thread::get_id()); });
  auto done = ran.get_future();
  // The limit turns a task that never runs into a failure instead of a hang.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

TEST(Runtime, DestructionWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  std::promise<void> started;
  {
    lib::Runtime runtime(1);
    runtime.spawn("slow", [&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
    // Waiting for the start makes sure the destructor meets a task that is running, not one still
    // queued.
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}
