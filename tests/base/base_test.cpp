#include <gtest/gtest.h>

#include <thread>

#include "base/locked.hpp"
#include "base/result.hpp"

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
