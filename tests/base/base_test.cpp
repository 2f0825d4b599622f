#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "base/locked.hpp"
#include "base/result.hpp"
#include "base/space.hpp"
#include "base/utf8.hpp"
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
