/*
 * Tests the store of world files in a temporary data folder: saving, reading, listing, renaming,
 * updating and deleting. Worlds are put there through profiles::save, or straight onto the disk
 * with write_file where the store would not produce such a file. The checks then look at both the
 * returned error and what is left in the folder. A rule that runs through them is that a refused
 * save or rename leaves the file already standing there as it was. Later tests stop a rename after
 * a chosen step and run updates from several threads, to show that no world is doubled or half
 * read.
 */
#include "profiles/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "datadir/paths.hpp"
#include "logs/log.hpp"
#include "profiles/rename.hpp"
#include "profiles/world_fixture.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;
using testing_worlds::world;
using testing_worlds::WorldHome;

namespace {

// Adds nothing to the fixture; it gives these tests their suite name and a temporary HOME of their
// own.
class Store : public WorldHome {};

// White space counts when deciding whether a name or host is blank, Unicode spaces included, but
// what is stored keeps its outer spaces.
TEST_F(Store, SaveChecksNameAndHostAndKeepsThemUntrimmed) {
  struct Case {
    std::string name, host, error;
  };
  // The first row has both a blank name and an empty host and expects the name's error, which
  // fixes the order of the two checks.
  const Case cases[] = {
      {"   ", "", "A profile needs a name."},
      {"   ", "h", "A profile needs a name."},
      {"\xC2\xA0", "h", "A profile needs a name."},  // U+00A0 is white space
      {"W", " \t", "A profile needs a host."},
      {"W", "\xE2\x80\x83", "A profile needs a host."},  // U+2003 EM SPACE
  };
  // The folder has to exist before the refused saves, because is_empty throws on a missing path.
  ASSERT_TRUE(datadir::ensure_dirs().ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "|" + c.host);
    const auto saved = profiles::save(world(c.name, c.host));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_TRUE(fs::is_empty(profiles_dir()));

  // The file name drops the outer spaces that the record keeps, so " Cave " is stored in
  // Cave.json.
  ASSERT_TRUE(profiles::save(world(" Cave ", " h ")).ok());
  const std::string text = read_file(profiles_dir() / "Cave.json");
  EXPECT_THAT(text, ::testing::HasSubstr("\"schema\": 1,"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \" Cave \","));
  EXPECT_NE(text.back(), '\n');
  // The lookup goes by file name, so asking for "Cave" finds the world whose stored name is " Cave
  // ".
  auto found = profiles::get("Cave");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->name, " Cave ");
  EXPECT_EQ(found->host, " h ");
}

// Text that fails to parse gives "is not valid" with the position. A missing file, bytes that are
// not UTF-8 and a pipe all give "could not be read", and each message uses the name that was asked
// for.
TEST_F(Store, GetNamesTheWorldAsAsked) {
  EXPECT_EQ(profiles::get("Nope").error(), "Nope could not be read.");
  write_file(profiles_dir() / "Brace.json", "{");
  EXPECT_THAT(profiles::get("Brace").error(), ::testing::StartsWith("Brace is not valid: "));
  EXPECT_THAT(profiles::get("Brace").error(), ::testing::HasSubstr("line 1 column 1"));
  // The byte FF can never occur in UTF-8, so the file is turned down before its JSON matters.
  write_file(profiles_dir() / "Latin.json", "\xFF");
  EXPECT_EQ(profiles::get("Latin").error(), "Latin could not be read.");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((profiles_dir() / "Pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(profiles::get("Pipe").error(), "Pipe could not be read.");  // and does not block
}

TEST_F(Store, ListSortsByLowerCaseStablyAndSkipsWhatItCannotRead) {
  // Created in this order; the folder's order decides only between equal keys, so the two
  // equal-keyed worlds are checked as a set.
  for (const char* name : {"beta", "Alpha", "alpha", "\xC3\x89clair", "eclair", "Zed"})
    ASSERT_TRUE(profiles::save(world(name)).ok());
  write_file(profiles_dir() / "brace.json", "{");
  // This copy and the .tmp one below hold a valid world. If either were read, "beta" would be
  // listed twice and the count of six would fail.
  write_file(profiles_dir() / "caps.JSON", read_file(profiles_dir() / "beta.json"));
  write_file(profiles_dir() / "beta.json.tmp", read_file(profiles_dir() / "beta.json"));
  // A folder and a pipe with the right ending are candidates by name but cannot be read as files,
  // so they must be skipped with a warning and not end the listing.
  fs::create_directory(profiles_dir() / "dir.json");
  ASSERT_EQ(::mkfifo((profiles_dir() / "fifo.json").c_str(), 0600), 0);

  ::testing::internal::CaptureStdout();
  auto listed = profiles::list();
  // Flushing first makes sure that warnings still held by the logger reach stdout before the
  // capture ends.
  logs::installed()->flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.name);
  // This has to stop the test on failure, because the ranges below step two places into the
  // vector.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2),
              ::testing::UnorderedElementsAre("Alpha", "alpha"));
  // "é" lower-cases to itself and sorts after every ASCII letter, byte for byte.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
            (std::vector<std::string>{"beta", "eclair", "Zed", "\xC3\x89clair"}));
  for (const char* file : {"brace.json", "dir.json", "fifo.json"})
    EXPECT_THAT(out, ::testing::HasSubstr("skipping unreadable profile file=" + std::string(file)));
  // Files without the exact .json ending are passed over silently; they are not counted as
  // unreadable worlds.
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

// Two names that give one file name must not overwrite each other. The world inside the file
// decides who owns it, and its name is compared exactly.
TEST_F(Store, SaveRefusesAnotherWorldsFile) {
  ASSERT_TRUE(profiles::save(world("Cave?")).ok());
  const std::string before = read_file(profiles_dir() / "Cave_.json");
  struct Case {
    std::string name, error;
  };
  // " Cave? " differs from the stored name only by its outer spaces and is still refused. The
  // message repeats it untrimmed, which is why two spaces stand before "shares".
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
  // The world itself saves again; a broken file of that name is the player's to mend, never replaced.
  EXPECT_TRUE(profiles::save(world("Cave?", "other")).ok());
  const std::string broken = "{\"name\": \"Cave?\", ";
  write_file(profiles_dir() / "Cave_.json", broken);
  // The owner cannot be read from a broken file, so the refusal names the file and not a clash of
  // world names.
  const auto refused = profiles::save(world("Cave!"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), ::testing::StartsWith("Cave_.json is already there, but it cannot be read as a world ("));
  EXPECT_EQ(read_file(profiles_dir() / "Cave_.json"), broken);
}

// One hand-edit mistake, an odd thing or a huge file among the worlds: the others are listed, each
// unreadable file is named with the reader's words, and no save of its name writes over it.
TEST_F(Store, UnreadableFilesAreNamedAndNeverWrittenOver) {
  ASSERT_TRUE(profiles::save(world("Good")).ok());
  ASSERT_TRUE(profiles::save(world("Mark")).ok());
  // As an editor on another system saves it.
  write_file(profiles_dir() / "Mark.json", "\xEF\xBB\xBF" + read_file(profiles_dir() / "Mark.json"));
  // Each row makes its own kind of bad file through a callback, since some are text and others a
  // pipe, a folder or a huge file.
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
    const char* error;  // a part of the reader's text
    bool named;         // a world name gives this file name, so Delete can reach it
  } cases[] = {
      {"Comma.json", [&](const fs::path& f) { write_file(f, "{\"name\":\"Comma\",\"host\":\"h\",}"); }, "line 1 column", true},
      {"Twice.json", [&](const fs::path& f) { write_file(f, "{\"name\":\"Twice\",\n\"name\":\"Twice\",\"host\":\"h\"}"); },
       "duplicate field `name` at line 2 column", true},
      {"Latin.json", [&](const fs::path& f) { write_file(f, "{\"name\":\"\xFF\"}"); }, "it is not UTF-8 text", true},
      {"Huge.json", [&](const fs::path& f) {
         write_file(f, "{");
         // 1 << 40 is 1099511627776 bytes, far beyond the limit of 67108864. The shift needs the
         // wide type, as 40 places do not fit in a 32-bit int.
         fs::resize_file(f, std::uintmax_t{1} << 40);  // sparse: a terabyte that takes no room
       }, "it is larger than 64 MiB", true},
      {"Pipe.json", [&](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file", true},
      {"Folder.json", [&](const fs::path& f) { fs::create_directories(f / "inside"); }, "directory", true},
      {"my.world.json", [&](const fs::path& f) { write_file(f, "{"); }, "line 1 column", false},
  };
  for (const auto& c : cases) c.make(profiles_dir() / c.file);

  auto listed = profiles::list();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Good", "Mark"})) << "a leading byte-order mark is skipped";
  auto skipped = profiles::unreadable();
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  // The exact count also shows that the two readable worlds are not reported.
  ASSERT_EQ(skipped->size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Entries are found by file name, so the test does not depend on the order in which
    // unreadable() returns them.
    const auto found = std::find_if(skipped->begin(), skipped->end(), [&](const auto& u) { return u.file == c.file; });
    ASSERT_NE(found, skipped->end());
    EXPECT_THAT(found->error, ::testing::HasSubstr(c.error));
    EXPECT_EQ(found->name.has_value(), c.named);
    // No save can be aimed at a file that no world name produces, so the remaining checks do not
    // apply to it.
    if (!c.named) continue;
    // For the rows that get here the world name is the file name without .json, so "Comma" aims at
    // Comma.json.
    const std::string name = fs::path(c.file).stem().string();
    // This holds the kind of file, not a time. Comparing it after the save shows that a pipe is
    // still a pipe and a folder still a folder.
    const auto stamp = fs::symlink_status(profiles_dir() / c.file).type();
    const auto saved = profiles::save(world(name));
    ASSERT_FALSE(saved.ok());
    // The refusal must quote the same reader's text that unreadable() gave, so the player sees one
    // explanation in both places.
    EXPECT_EQ(saved.error(), c.file + std::string(" is already there, but it cannot be read as a world (") + found->error +
                                 "). Repair or delete it first.");
    // check_target has to answer as save does, so that a caller can ask before it changes
    // anything.
    EXPECT_EQ(profiles::check_target(name).error(), saved.error());
    EXPECT_EQ(fs::symlink_status(profiles_dir() / c.file).type(), stamp);
    // The refusal must come without leaving a temporary file beside the target.
    EXPECT_FALSE(fs::exists(profiles_dir() / (c.file + std::string(".tmp"))));
  }
  EXPECT_EQ(read_file(profiles_dir() / "Comma.json"), "{\"name\":\"Comma\",\"host\":\"h\",}");
  EXPECT_EQ(fs::file_size(profiles_dir() / "Huge.json"), std::uintmax_t{1} << 40);
  // A target is acceptable when it is a readable world of that very name or when no file stands
  // there.
  EXPECT_TRUE(profiles::check_target("Good").ok());
  EXPECT_TRUE(profiles::check_target("Nobody").ok());
  // A world behind a byte-order mark saves like any other.
  EXPECT_TRUE(profiles::save(world("Mark", "other")).ok());
  EXPECT_EQ(profiles::get("Mark")->host, "other");
}

// A rename cut short after any of its steps, as a crash would, leaves exactly one world holding the
// rules, under one of its two names; finishing it moves the script data and transcripts along.
TEST_F(Store, ARenameStoppedAfterAnyStepLeavesOneWorld) {
  using profiles::RenameStep;
  // The steps are listed in the order in which rename reaches them, which the data_moved check
  // below relies on.
  const RenameStep steps[] = {RenameStep::record_written, RenameStep::file_moved, RenameStep::data_moved,
                              RenameStep::transcripts_moved};
  for (const RenameStep stop : steps) {
    SCOPED_TRACE(static_cast<int>(stop));
    // Every pass starts from an empty data folder, or the Grotto left by the previous pass would
    // stand in the way.
    fs::remove_all(data_root());
    auto old = world("Cave");
    // Fifty numbered triggers give the record a body, so a rename that kept the name but lost the
    // rules would fail the count.
    old.triggers.resize(50);
    for (std::size_t i = 0; i < old.triggers.size(); ++i) old.triggers[i].id = "t" + std::to_string(i);
    ASSERT_TRUE(profiles::save(old).ok());
    fs::create_directories(data_root() / "Data" / "Cave");
    write_file(data_root() / "Data" / "Cave" / "world.db", "script data");
    auto renamed = old;
    renamed.name = "Grotto";
    // The last callback is told of each step as it is done and returns false to stop there. A
    // rename stopped this way still reports success.
    const auto done = profiles::rename("Cave", renamed, [](const std::string&) { return true; },
                                       [&](RenameStep at) { return at != stop; });
    ASSERT_TRUE(done.ok()) << done.error();
    auto listed = profiles::list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Grotto");
    EXPECT_EQ(listed->front().triggers.size(), 50u);
    // Counting directory entries as well as listed worlds catches a leftover file that list()
    // would skip.
    EXPECT_EQ(std::distance(fs::directory_iterator(profiles_dir()), fs::directory_iterator()), 1);
    // Stopped at record_written or file_moved, the script data is still under Data/Cave; from
    // data_moved on it is under Data/Grotto.
    const bool data_moved = stop == RenameStep::data_moved || stop == RenameStep::transcripts_moved;
    EXPECT_EQ(fs::exists(data_root() / "Data" / "Grotto" / "world.db"), data_moved);
    EXPECT_EQ(fs::exists(data_root() / "Data" / "Cave" / "world.db"), !data_moved);
  }
  // Left whole, everything went.
  fs::remove_all(data_root());
  ASSERT_TRUE(profiles::save(world("Cave")).ok());
  fs::create_directories(data_root() / "Logs" / "Cave");
  write_file(data_root() / "Logs" / "Cave" / "day.txt", "transcript");
  ASSERT_TRUE(profiles::rename("Cave", world("Grotto"), [](const std::string&) { return true; }).ok());
  EXPECT_EQ(read_file(data_root() / "Logs" / "Grotto" / "day.txt"), "transcript");
  EXPECT_FALSE(fs::exists(profiles_dir() / "Cave.json"));
  // Nothing is moved onto a file standing at the new name, readable or not.
  write_file(profiles_dir() / "Fen.json", "{");
  const auto refused = profiles::rename("Grotto", world("Fen"), [](const std::string&) { return true; });
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), ::testing::StartsWith("Fen.json is already there, but it cannot be read as a world ("));
  EXPECT_EQ(read_file(profiles_dir() / "Fen.json"), "{");
  EXPECT_EQ(profiles::get("Grotto")->name, "Grotto");
}

TEST_F(Store, UpdateSavesOnlyWhatChanged) {
  ASSERT_TRUE(profiles::save(world("W")).ok());
  const auto stamp = fs::last_write_time(profiles_dir() / "W.json");
  // The time is set back an hour because a rewrite within the same clock tick could leave the
  // stamp looking unchanged.
  fs::last_write_time(profiles_dir() / "W.json", stamp - std::chrono::hours(1));
  ASSERT_TRUE(profiles::update("W", [](profiles::Profile&) { return profiles::Changed::no; }).ok());
  EXPECT_EQ(fs::last_write_time(profiles_dir() / "W.json"), stamp - std::chrono::hours(1));

  ASSERT_TRUE(profiles::update("W", [](profiles::Profile& p) {
                p.tls = true;
                return profiles::Changed::yes;
              }).ok());
  EXPECT_TRUE(profiles::get("W")->tls);
  // The callback asks for a save, yet a world that does not exist must not be created by an
  // update.
  EXPECT_EQ(profiles::update("Gone", [](profiles::Profile&) { return profiles::Changed::yes; }).error(),
            "Gone could not be read.");
  EXPECT_FALSE(fs::exists(profiles_dir() / "Gone.json"));
}

// The links point outside the data folder, so a removal that followed them would destroy files
// belonging to something else.
TEST_F(Store, DeleteWorldDataRemovesLinksNotTheirTargets) {
  ASSERT_TRUE(datadir::ensure_dirs().ok());
  const fs::path target = home() / "elsewhere";
  fs::create_directories(target / "inside");
  write_file(target / "inside" / "keep.db", "x");
  fs::create_directory_symlink(target, data_root() / "Data" / "W");
  fs::create_directory_symlink(target, data_root() / "Maps" / "W");
  fs::create_symlink(target / "inside" / "keep.db", data_root() / "Maps" / "W.db");
  ASSERT_TRUE(profiles::delete_world_data("W", "W", false).ok());
  // symlink_status looks at the link itself. A plain exists() follows it and would report a
  // dangling link as gone.
  for (const char* gone : {"Data/W", "Maps/W", "Maps/W.db"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_root() / gone))) << gone;
  EXPECT_EQ(read_file(target / "inside" / "keep.db"), "x");
}

// Three writers each change a different field of one world. If two updates read the same old
// record, the later save would undo the other's field, so the final values reveal a lost update.
TEST_F(Store, ConcurrentUpdatesLoseNothingAndADeleteStays) {
  auto seed = world("Busy");
  // One trigger must exist beforehand, because a writer below indexes triggers[0] without
  // checking.
  seed.triggers.resize(1);
  seed.triggers[0].id = "t";
  ASSERT_TRUE(profiles::save(seed).ok());
  constexpr int rounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  // Reads run throughout the writing, so a save that could be seen half finished would show up as
  // a failed read.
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
  // The flag is raised only after the writers are joined, which keeps the reader going for as long
  // as there is anything to race with.
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  auto last = profiles::get("Busy");
  ASSERT_TRUE(last.ok());
  // The last round is i = 199, so n ends as "199", and since 199 is odd both enabled and tls end
  // false.
  EXPECT_EQ(last->variables, (std::vector<vars::Variable>{{"n", std::to_string(rounds - 1)}}));
  EXPECT_FALSE(last->triggers[0].enabled);
  EXPECT_FALSE(last->tls);

  // A delete racing the updates: once it has returned, no update brings the file back.
  std::atomic<bool> deleted{false};
  std::atomic<int> after_delete_saves{0};
  std::thread racer([&] {
    for (int i = 0; i < rounds; ++i) {
      // The flag is sampled before the update starts. An update already under way when the delete
      // happens may rightly succeed, so only those begun afterwards are counted.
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
    // The lock is held across the removal and released at the closing brace, so no update can fall
    // between its read and its save while the file goes.
    const profiles::WorldLock held("Busy");
    ASSERT_TRUE(profiles::remove(held, "Busy").ok());
  }
  // Set only once the removal has returned, so an update that saw true must find no world.
  deleted = true;
  racer.join();
  EXPECT_EQ(after_delete_saves.load(), 0);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Busy.json"));
}

}  // namespace
