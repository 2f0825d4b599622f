#include "profiles/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "datadir/paths.hpp"
#include "logs/log.hpp"
#include "profiles/world_fixture.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;
using testing_worlds::world;
using testing_worlds::WorldHome;

namespace {

class Store : public WorldHome {};

TEST_F(Store, SaveChecksNameAndHostAndKeepsThemUntrimmed) {
  struct Case {
    std::string name, host, error;
  };
  const Case cases[] = {
      {"   ", "", "A profile needs a name."},
      {"   ", "h", "A profile needs a name."},
      {"\xC2\xA0", "h", "A profile needs a name."},  // U+00A0 is white space
      {"W", " \t", "A profile needs a host."},
      {"W", "\xE2\x80\x83", "A profile needs a host."},  // U+2003 EM SPACE
  };
  ASSERT_TRUE(datadir::ensure_dirs().ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "|" + c.host);
    const auto saved = profiles::save(world(c.name, c.host));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_TRUE(fs::is_empty(profiles_dir()));

  ASSERT_TRUE(profiles::save(world(" Cave ", " h ")).ok());
  const std::string text = read_file(profiles_dir() / "Cave.json");
  EXPECT_THAT(text, ::testing::HasSubstr("\"schema\": 1,"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \" Cave \","));
  EXPECT_NE(text.back(), '\n');
  auto found = profiles::get("Cave");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->name, " Cave ");
  EXPECT_EQ(found->host, " h ");
}

TEST_F(Store, GetNamesTheWorldAsAsked) {
  EXPECT_EQ(profiles::get("Nope").error(), "Nope could not be read.");
  write_file(profiles_dir() / "Brace.json", "{");
  EXPECT_THAT(profiles::get("Brace").error(), ::testing::StartsWith("Brace is not valid: "));
  EXPECT_THAT(profiles::get("Brace").error(), ::testing::HasSubstr("line 1 column 1"));
  write_file(profiles_dir() / "Latin.json", "\xFF");
  EXPECT_EQ(profiles::get("Latin").error(), "Latin could not be read.");
  ASSERT_EQ(::mkfifo((profiles_dir() / "Pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(profiles::get("Pipe").error(), "Pipe could not be read.");  // and does not block
}

TEST_F(Store, ListSortsByLowerCaseStablyAndSkipsWhatItCannotRead) {
  // Created in this order; the folder's order decides only between equal keys, so the two
  // equal-keyed worlds are checked as a set.
  for (const char* name : {"beta", "Alpha", "alpha", "\xC3\x89clair", "eclair", "Zed"})
    ASSERT_TRUE(profiles::save(world(name)).ok());
  write_file(profiles_dir() / "brace.json", "{");
  write_file(profiles_dir() / "caps.JSON", read_file(profiles_dir() / "beta.json"));
  write_file(profiles_dir() / "beta.json.tmp", read_file(profiles_dir() / "beta.json"));
  fs::create_directory(profiles_dir() / "dir.json");
  ASSERT_EQ(::mkfifo((profiles_dir() / "fifo.json").c_str(), 0600), 0);

  ::testing::internal::CaptureStdout();
  auto listed = profiles::list();
  logs::installed()->flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.name);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2),
              ::testing::UnorderedElementsAre("Alpha", "alpha"));
  // "é" lower-cases to itself and sorts after every ASCII letter, byte for byte.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
            (std::vector<std::string>{"beta", "eclair", "Zed", "\xC3\x89clair"}));
  for (const char* file : {"brace.json", "dir.json", "fifo.json"})
    EXPECT_THAT(out, ::testing::HasSubstr("skipping unreadable profile file=" + std::string(file)));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("caps.JSON")));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr(".tmp")));
}

TEST_F(Store, ListOfAMissingFolderIsEmpty) {
  ASSERT_TRUE(datadir::ensure_dirs().ok());
  fs::remove_all(profiles_dir());
  // ensure_dirs makes it again, empty.
  auto listed = profiles::list();
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

TEST_F(Store, SaveRefusesAnotherWorldsFile) {
  ASSERT_TRUE(profiles::save(world("Cave?")).ok());
  const std::string before = read_file(profiles_dir() / "Cave_.json");
  struct Case {
    std::string name, error;
  };
  const Case cases[] = {
      {"Cave!", "Cave! shares its file name with the world \"Cave?\". Give it another name."},
      {" Cave? ", " Cave?  shares its file name with the world \"Cave?\". Give it another name."},
  };
  for (const auto& c : cases) {
    const auto saved = profiles::save(world(c.name));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_EQ(read_file(profiles_dir() / "Cave_.json"), before);
  }
  // The world itself saves again, and a broken file of that name is replaced.
  EXPECT_TRUE(profiles::save(world("Cave?", "other")).ok());
  write_file(profiles_dir() / "Cave_.json", "{\"name\": \"Cave?\", ");
  ASSERT_TRUE(profiles::save(world("Cave!")).ok());
  EXPECT_EQ(profiles::get("Cave!")->name, "Cave!");
}

TEST_F(Store, UpdateSavesOnlyWhatChanged) {
  ASSERT_TRUE(profiles::save(world("W")).ok());
  const auto stamp = fs::last_write_time(profiles_dir() / "W.json");
  fs::last_write_time(profiles_dir() / "W.json", stamp - std::chrono::hours(1));
  ASSERT_TRUE(profiles::update("W", [](profiles::Profile&) { return profiles::Changed::no; }).ok());
  EXPECT_EQ(fs::last_write_time(profiles_dir() / "W.json"), stamp - std::chrono::hours(1));

  ASSERT_TRUE(profiles::update("W", [](profiles::Profile& p) {
                p.tls = true;
                return profiles::Changed::yes;
              }).ok());
  EXPECT_TRUE(profiles::get("W")->tls);
  EXPECT_EQ(profiles::update("Gone", [](profiles::Profile&) { return profiles::Changed::yes; }).error(),
            "Gone could not be read.");
  EXPECT_FALSE(fs::exists(profiles_dir() / "Gone.json"));
}

TEST_F(Store, DeleteWorldDataRemovesLinksNotTheirTargets) {
  ASSERT_TRUE(datadir::ensure_dirs().ok());
  const fs::path target = home() / "elsewhere";
  fs::create_directories(target / "inside");
  write_file(target / "inside" / "keep.db", "x");
  fs::create_directory_symlink(target, data_root() / "Data" / "W");
  fs::create_directory_symlink(target, data_root() / "Maps" / "W");
  fs::create_symlink(target / "inside" / "keep.db", data_root() / "Maps" / "W.db");
  ASSERT_TRUE(profiles::delete_world_data("W", "W", false).ok());
  for (const char* gone : {"Data/W", "Maps/W", "Maps/W.db"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_root() / gone))) << gone;
  EXPECT_EQ(read_file(target / "inside" / "keep.db"), "x");
}

TEST_F(Store, ConcurrentUpdatesLoseNothingAndADeleteStays) {
  auto seed = world("Busy");
  seed.triggers.resize(1);
  seed.triggers[0].id = "t";
  ASSERT_TRUE(profiles::save(seed).ok());
  constexpr int rounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      auto read = profiles::get("Busy");
      if (!read.ok()) bad_reads.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  writers.emplace_back([] {
    for (int i = 0; i < rounds; ++i)
      (void)profiles::update("Busy", [i](profiles::Profile& p) {
        p.variables = {{"n", std::to_string(i)}};
        return profiles::Changed::yes;
      });
  });
  writers.emplace_back([] {
    for (int i = 0; i < rounds; ++i)
      (void)profiles::update("Busy", [i](profiles::Profile& p) {
        p.triggers[0].enabled = i % 2 == 0;
        return profiles::Changed::yes;
      });
  });
  writers.emplace_back([] {
    for (int i = 0; i < rounds; ++i)
      (void)profiles::update("Busy", [i](profiles::Profile& p) {
        p.tls = i % 2 == 0;
        return profiles::Changed::yes;
      });
  });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  auto last = profiles::get("Busy");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->variables, (std::vector<vars::Variable>{{"n", std::to_string(rounds - 1)}}));
  EXPECT_FALSE(last->triggers[0].enabled);
  EXPECT_FALSE(last->tls);

  // A delete racing the updates: once it has returned, no update brings the file back.
  std::atomic<bool> deleted{false};
  std::atomic<int> after_delete_saves{0};
  std::thread racer([&] {
    for (int i = 0; i < rounds; ++i) {
      const bool was_deleted = deleted.load();
      const auto st = profiles::update("Busy", [](profiles::Profile& p) {
        p.tls = !p.tls;
        return profiles::Changed::yes;
      });
      if (was_deleted && st.ok()) after_delete_saves.fetch_add(1);
    }
  });
  std::this_thread::yield();
  {
    const profiles::WorldLock held("Busy");
    ASSERT_TRUE(profiles::remove(held, "Busy").ok());
  }
  deleted = true;
  racer.join();
  EXPECT_EQ(after_delete_saves.load(), 0);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Busy.json"));
}

}  // namespace
