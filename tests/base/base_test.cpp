#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/files.hpp"
#include "base/locked.hpp"
#include "base/result.hpp"
#include "base/space.hpp"
#include "base/utf8.hpp"
#include "base/worker.hpp"
#include "logs/temp_folder.hpp"

using base::Locked;

TEST(Locked, HolderLeavingByExceptionPoisonsWithName) {
  Locked<int> sessions("sessions", 1);
  EXPECT_THROW(
      {
        auto held = sessions.lock();
        *held = 2;
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  try {
    sessions.lock();
    FAIL() << "expected a panic";
  } catch (const base::Panic& p) {
    EXPECT_STREQ(p.what(), "sessions poisoned");
  }
}

// Two threads that take two named locks in opposite orders may each wait for the other for ever,
// however seldom they meet: the second order ends the process the first time it is taken, on one
// thread, without any meeting. Locks of one name nest freely.
TEST(LockedDeathTest, APairTakenTheOtherWayRoundEndsTheProcess) {
  if (!base::lock_order::checked) GTEST_SKIP() << "the lock order is checked in test and debug trees";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  Locked<int> first("order first"), second("order second");
  Locked<int> first_again("order first");
  {
    auto a = first.lock();
    auto c = first_again.lock();
    auto b = second.lock();
  }
  {
    auto b = second.lock();  // alone, the other order is fine
  }
  EXPECT_DEATH(
      {
        auto b = second.lock();
        auto a = first.lock();
      },
      "lock order broken: \"order first\" taken while \"order second\" is held");
}

// A worker is asked to stop before it is waited for, whether its owner goes or asks first; a bound
// on the wait is kept by a body that does not stop.
TEST(Worker, StopsThenJoinsAndBoundsTheWait) {
  std::atomic<bool> stopped{false};
  {
    base::Worker worker([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
    });
  }
  EXPECT_TRUE(stopped);

  std::atomic<bool> let_go{false};
  base::Worker stubborn([&](std::stop_token) {
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(stubborn.stop_and_join(std::chrono::milliseconds(0)));
  EXPECT_FALSE(stubborn.ended());
  let_go = true;
  EXPECT_TRUE(stubborn.stop_and_join(std::chrono::minutes(2)));
  EXPECT_TRUE(stubborn.ended());
  EXPECT_FALSE(stubborn.running());

  base::Worker none;
  EXPECT_TRUE(none.stop_and_join(std::chrono::milliseconds(0)));
}

TEST(Locked, NormalUseStaysSoundAcrossThreads) {
  Locked<int> counter("vars", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) ++*counter.lock();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.lock(), 4000);
  EXPECT_FALSE(counter.poisoned());
}

TEST(Result, HoldsValueOrError) {
  base::Result<int> good = 3;
  base::Result<int> bad = base::err("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
  base::Status fine;
  base::Status failed = base::err(std::string("cannot write x: denied"));
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(failed.error(), "cannot write x: denied");
}

TEST(Space, TrimsUnicodeWhiteSpaceOnly) {
  struct Row {
    const char* in;
    const char* trimmed;
  } rows[] = {
      {"\xC2\xA0 a b\t\n\xE3\x80\x80", "a b"},  // no-break and ideographic space
      {"\xC2\xA0", ""},                          // a name of one U+00A0 is blank
      {" \xE2\x80\xA8\r", ""},
      {" \xC2", "\xC2"},                          // a broken byte is text, not space
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},          // zero-width space is not White_Space
      {"", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base::trim_space(r.in), r.trimmed) << r.in;
    EXPECT_EQ(base::is_blank(r.in), std::string_view(r.trimmed).empty()) << r.in;
  }
}

TEST(Utf8, DecodesScalarValuesAndRefusesMalformed) {
  char32_t c = 0;
  EXPECT_EQ(base::utf8::decode("\xF0\x9F\x98\x80", 0, c), 4u);
  EXPECT_EQ(c, U'\U0001F600');
  EXPECT_EQ(base::utf8::decode("h\xC3\xA9", 1, c), 2u);
  EXPECT_EQ(c, U'\u00E9');
  EXPECT_EQ(base::utf8::decode("\xED\xA0\x80", 0, c), 0u);  // a surrogate
  EXPECT_EQ(base::utf8::decode("\xE2\x82", 0, c), 0u);      // cut short
}

TEST(BoundedRead, ReadsRegularFilesUpToTheBoundAndRefusesTheRestAtOnce) {
  testing_support::TempFolder dir;
  const auto ten = dir.path() / "ten";
  testing_support::write_file(ten, "0123456789");
  std::filesystem::create_symlink(ten, dir.path() / "link");
  auto whole = base::read_bounded(ten, 10);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, "0123456789");
  auto over = base::read_bounded(ten, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), base::too_large_text);
  EXPECT_FALSE(base::read_bounded(dir.path() / "missing", 10));
  EXPECT_TRUE(base::read_bounded(dir.path() / "link", 10, base::Links::follow));
  auto refused = base::read_bounded(dir.path() / "link", 10, base::Links::refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "link is a symbolic link");
  for (const auto kind : testing_support::odd_files) {
    const auto odd = dir.path() / "odd";
    testing_support::put_odd_file(odd, kind);
    auto read = testing_support::returns_promptly(odd, [&] { return base::read_bounded(odd, 1 << 20); });
    ASSERT_TRUE(read) << testing_support::name_of(kind);
    EXPECT_FALSE(*read) << testing_support::name_of(kind);
  }
}
