/*
 * Checks how the data folder is chosen, created, claimed and written to, using real files,
 * processes and environment variables. Paths are derived from HOME and XDG_CONFIG_HOME, which the
 * whole process shares, so the fixture saves both, points HOME at a temporary folder and puts them
 * back after the test. The atomic write tests look at both the target and its ".tmp" neighbour,
 * after success and after failures at different stages. Where a test needs a second process, it
 * forks a child that reports over a pipe, and the parent does the asserting.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "logs/temp_folder.hpp"
#include "datadir/paths.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace {

// A temporary HOME with no desktop configuration of its own.
class DataFolder : public ::testing::Test {
 protected:
  // Both variables are saved before either is changed. An unset variable is kept as nullopt, apart
  // from one set to an empty string, so that TearDown can restore the exact state.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  fs::path home() const { return home_.path(); }
  // Holds only while no user-dirs.dirs names another documents folder, which is how SetUp leaves
  // things.
  fs::path root() const { return home_.path() / "Documents" / "Brask"; }

 private:
  TempFolder home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

// Replacement goes by character, not by byte: the two bytes of the accented letter give one
// underscore, and the four-byte emoji plus "!" give two. An invalid byte counts as one character.
// Outer spaces are trimmed, and a name with nothing left becomes "profile". The limit is 64: 63
// letters plus " d" is 65 long, is cut to 64 and then loses its trailing space, leaving 63.
TEST(Slug, NamesBecomeFileNames) {
  struct Case {
    std::string name, slug;
  };
  const Case cases[] = {
      {"", "profile"},
      {"    ", "profile"},
      {"...", "___"},
      {"Bob's World", "Bob_s World"},
      {"Caf\xC3\xA9", "Caf_"},
      {"emoji \xF0\x9F\x98\x80!", "emoji __"},
      {"a\tb", "a_b"},
      {"a/b?c", "a_b_c"},
      {"  Aardwolf  ", "Aardwolf"},
      {"aardwolf", "aardwolf"},
      {"Keep-these_chars 09", "Keep-these_chars 09"},
      {std::string(70, 'a'), std::string(64, 'a')},
      {std::string(64, 'b'), std::string(64, 'b')},
      {std::string(63, 'c') + " d", std::string(63, 'c')},  // the cut leaves a space to trim
      {"bad \xFF byte", "bad _ byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(datadir::slug(c.name), c.slug) << c.name;
}

TEST_F(DataFolder, EnsureDirsMakesEverySubfolderInDocuments) {
  auto dir = datadir::ensure_dirs();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, root());
  for (const char* folder : {"Profiles", "Plugins", "Scripts", "Data", "Logs", "Exports", "Maps"})
    EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
  // The second call finds the folders already there and must still succeed.
  auto again = datadir::ensure_dirs();
  EXPECT_TRUE(again);
  EXPECT_EQ(*datadir::dir_display(), root().string());
}

TEST_F(DataFolder, TheDesktopsDocumentsFolderIsUsedWhenItNamesOne) {
  struct Case {
    std::string line;
    fs::path documents;
  };
  // The value may start with $HOME or be absolute, and a backslash escapes a quote inside it. A
  // value of $HOME alone, a commented line and a relative path all fall back to Documents under
  // HOME.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", home() / "Papers"},
      {"XDG_DOCUMENTS_DIR=\"" + (home() / "abs docs").string() + "\"", home() / "abs docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"", home() / "My\"Docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", home() / "Documents"},  // switched off
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"", home() / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"", home() / "Documents"},
  };
  for (const Case& c : cases) {
    fs::create_directories(home() / ".config");
    write_file(home() / ".config" / "user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + c.line + "\n");
    // The file is read afresh on each call: a remembered answer from the first case would fail the
    // second.
    auto docs = datadir::documents_dir();
    ASSERT_TRUE(docs);
    EXPECT_EQ(*docs, c.documents) << c.line;
  }
  // XDG_CONFIG_HOME moves the file.
  TempFolder config;
  // Only the file's location moves; $HOME inside it still means the fixture's home.
  write_file(config.path() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  EXPECT_EQ(*datadir::documents_dir(), home() / "Elsewhere");
  // Anything but a regular file there is no configuration, and never holds up the start.
  for (const auto kind : testing_support::odd_files) {
    testing_support::put_odd_file(config.path() / "user-dirs.dirs", kind);
    // Folds value and error into one string, so that an error shows up as a mismatch in the
    // comparison below.
    const auto documents = [] {
      auto docs = datadir::documents_dir();
      return docs ? docs->string() : docs.error();
    };
    EXPECT_EQ(testing_support::returns_promptly(config.path() / "user-dirs.dirs", documents),
              (home() / "Documents").string())
        << testing_support::name_of(kind);
  }
}

TEST_F(DataFolder, AFolderDeletedByHandComesBackAndAFileInItsPlaceFails) {
  ASSERT_TRUE(datadir::ensure_dirs());
  fs::remove_all(root() / "Maps");
  // Asking for the path is enough to bring the deleted Maps folder back.
  auto db = datadir::map_db_path("Aardwolf");
  ASSERT_TRUE(db);
  EXPECT_TRUE(fs::is_directory(root() / "Maps"));

  fs::remove_all(root() / "Maps");
  write_file(root() / "Maps", "not a folder");
  // The message names the root folder, not the blocked Maps entry, and the size check below
  // demands a reason after the colon. The calls for Data, Logs and Plugins must fail too, although
  // only Maps is blocked.
  const std::string expected = root().string() + ": ";
  for (auto result : {datadir::ensure_dirs(), datadir::data_dir("x"),
                      datadir::transcript_dir("x"), datadir::map_db_path("x"),
                      datadir::legacy_map_dir("x"), datadir::plugins_dir()}) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
    EXPECT_GT(result.error().size(), expected.size());
  }
  EXPECT_FALSE(datadir::dir_display());
}

TEST_F(DataFolder, PerWorldPlacesAreNamedBySlugAndNotCreated) {
  const std::string name = "Bob's World";
  EXPECT_EQ(*datadir::data_dir(name), root() / "Data" / "Bob_s World");
  EXPECT_EQ(*datadir::transcript_dir(name), root() / "Logs" / "Bob_s World");
  EXPECT_EQ(*datadir::map_db_path(name), root() / "Maps" / "Bob_s World.db");
  // The older folder and the database share a stem and differ by ".db", so both can exist side by
  // side in Maps.
  EXPECT_EQ(*datadir::legacy_map_dir(name), root() / "Maps" / "Bob_s World");
  EXPECT_FALSE(fs::exists(root() / "Data" / "Bob_s World"));
  EXPECT_FALSE(fs::exists(root() / "Logs" / "Bob_s World"));
  EXPECT_EQ(*datadir::plugins_dir(), root() / "Plugins");
}

TEST_F(DataFolder, DisplayFormShowsInvalidBytesAsReplacementCharacters) {
  // A lone E9 byte is not valid UTF-8, yet Linux accepts it in a file name. The folder keeps that
  // byte, while the display text carries U+FFFD, the bytes EF BF BD, in its place.
  const fs::path odd = home() / "caf\xE9";
  fs::create_directories(odd);
  ::setenv("HOME", odd.c_str(), 1);
  auto text = datadir::dir_display();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, home().string() + "/caf\xEF\xBF\xBD/Documents/Brask");
}

// The lock is the kernel's: a second process of the same folder finds it taken, another folder does
// not, and a holder killed outright lets go at once.
TEST_F(DataFolder, OneProcessHoldsTheFolderUntilItEndsHoweverItEnds) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The claim stays in scope through the endless pause, so the child keeps the lock until it is
    // killed.
    auto claim = datadir::claim_instance();
    const char outcome = claim.outcome == datadir::InstanceClaim::Outcome::first ? 'f' : 'x';
    (void)!::write(ready[1], &outcome, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char outcome = 0;
  // Blocks until the child has made its claim; without this wait the parent could claim first. The
  // parent's write end is closed beforehand, so a child that dies early ends the read instead of
  // hanging it.
  ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(outcome, 'f');
  auto second = datadir::claim_instance();
  EXPECT_EQ(second.outcome, datadir::InstanceClaim::Outcome::running);
  EXPECT_FALSE(second.lock);
  EXPECT_FALSE(second.address.empty());

  // Another data folder is another program's.
  const char* saved = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string own_home = saved;
  TempFolder other;
  ::setenv("HOME", other.path().c_str(), 1);
  auto elsewhere = datadir::claim_instance();
  EXPECT_EQ(elsewhere.outcome, datadir::InstanceClaim::Outcome::first);
  EXPECT_NE(elsewhere.address, second.address);
  ::setenv("HOME", own_home.c_str(), 1);

  ::kill(holder, SIGKILL);
  // The kernel drops the lock as the process is torn down. Claiming before waitpid has returned
  // could still find it held.
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  auto after = datadir::claim_instance();
  EXPECT_EQ(after.outcome, datadir::InstanceClaim::Outcome::first);
  EXPECT_EQ(after.address, second.address);
  EXPECT_TRUE(fs::exists(home() / "Documents" / "Brask" / "brask.lock"));
}

TEST(BundledPlugins, FoundOnlyWhenTheResourceFolderHoldsThem) {
  TempFolder resources;
  // An empty resource path gives nothing, rather than a "plugins" folder looked up relative to the
  // working directory.
  EXPECT_EQ(datadir::bundled_plugins_dir(fs::path()), std::nullopt);
  EXPECT_EQ(datadir::bundled_plugins_dir(resources.path()), std::nullopt);
  write_file(resources.path() / "plugins", "a file");
  EXPECT_EQ(datadir::bundled_plugins_dir(resources.path()), std::nullopt);
  fs::remove(resources.path() / "plugins");
  fs::create_directory(resources.path() / "plugins");
  EXPECT_EQ(datadir::bundled_plugins_dir(resources.path()), resources.path() / "plugins");
}

TEST(WriteAtomic, ReplacesTheTargetWholeAndClearsAStaleTemporaryFile) {
  TempFolder dir;
  const fs::path target = dir.path() / "settings.json";
  write_file(target, "old");
  // Longer than the new content on purpose: if the old bytes were not cut off, their tail would
  // follow "new" in the target.
  write_file(dir.path() / "settings.json.tmp", "stale leftover that is longer");
  ASSERT_TRUE(datadir::write_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));

  ASSERT_TRUE(datadir::write_atomic(dir.path() / "empty.json", ""));
  EXPECT_TRUE(fs::exists(dir.path() / "empty.json"));
  EXPECT_EQ(fs::file_size(dir.path() / "empty.json"), 0u);
}

TEST(WriteAtomic, FailuresNameTheFileAndLeaveTheTargetWhole) {
  TempFolder dir;
  const auto at = [&](const char* name) { return dir.path() / name; };

  auto no_name = datadir::write_atomic(dir.path() / "..", "x");
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error(), (dir.path() / "..").string() + " is not a file");

  // Missing parent folders are not created. The error names the temporary file, since that is the
  // one that could not be opened.
  auto no_folder = datadir::write_atomic(at("missing") / "a.json", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "could not write " + (at("missing") / "a.json.tmp").string() +
                                   ": No such file or directory");

  // A folder in the target's place: the rename fails, the temporary file stays for the next try.
  fs::create_directories(at("busy.json") / "inside");
  auto rename = datadir::write_atomic(at("busy.json"), "x");
  ASSERT_FALSE(rename);
  // "could not save" marks a failure at the rename, "could not write" one at the temporary file.
  EXPECT_TRUE(rename.error().starts_with("could not save " + at("busy.json").string() + ": "))
      << rename.error();
  EXPECT_TRUE(fs::is_directory(at("busy.json") / "inside"));
  EXPECT_EQ(read_file(at("busy.json.tmp")), "x");
}

// SIGXFSZ would end the process by default; once it is ignored, the write past the limit returns
// an error instead.
TEST(WriteAtomic, AWriteThatFailsHalfWayLeavesTheOldFile) {
  TempFolder dir;
  const fs::path target = dir.path() / "world.json";
  write_file(target, "the whole old world");
  // A file-size limit makes the write stop part of the way, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = datadir::write_atomic(target, std::string(10'000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is already restored here, because a failing ASSERT leaves the test at once and would
  // carry it into later tests.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "could not write " + (dir.path() / "world.json.tmp").string() + ": File too large");
  EXPECT_EQ(read_file(target), "the whole old world");
  // Unlike after a failed rename, the incomplete temporary file is removed.
  EXPECT_FALSE(fs::exists(dir.path() / "world.json.tmp"));
}

// A full file system, in a child process that mounts a small tmpfs of its own (as root, or in a
// user namespace where the system allows one). The child reports what it saw on a pipe.
TEST(WriteAtomic, AFullFileSystemLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder dir;
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // Ends the child with its first message. _exit skips the destructors and exit handlers
    // inherited from the parent, and keeps the child from running on into the remaining tests.
    auto say = [&](const std::string& text) {
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
    };
    if (::geteuid() != 0) {
      // Read before unshare, since inside the new namespace the ids are unmapped until the maps
      // are written. For uid 1000 the map reads "0 1000 1": one id, root inside, 1000 outside.
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say("skip: no user namespace");
      // The kernel refuses an unprivileged gid_map until setgroups is denied, so this must come
      // first.
      write_file("/proc/self/setgroups", "deny");
      write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (::unshare(CLONE_NEWNS) != 0) {
      say("skip: no mount namespace");
    }
    // Making the tree private first keeps the new mount from spreading to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
      say("skip: cannot mount a tmpfs");
    const fs::path target = dir.path() / "world.json";
    // Written after the mount, which hides whatever the folder held before. The 256 KiB that
    // follow cannot fit in 64 KiB.
    write_file(target, "the whole old world");
    auto result = datadir::write_atomic(target, std::string(256 * 1024, 'n'));
    std::string seen = result ? "saved" : result.error();
    // Gathered inside the child, because the parent cannot see this tmpfs. The fields are outcome,
    // target content and temporary file state, joined by "|".
    seen += "|" + read_file(target) + "|" + (fs::exists(dir.path() / "world.json.tmp") ? "temporary left" : "none");
    say(seen);
  }
  ::close(report[1]);
  std::string seen;
  char buffer[512];
  // Reads until end of file, which arrives when the child exits, as the parent has closed its own
  // write end.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Drops the six characters of "skip: ". A child that died without a word leaves an empty string,
  // which fails the comparison below.
  if (seen.starts_with("skip: ")) GTEST_SKIP() << seen.substr(6);
  EXPECT_EQ(seen, "could not write " + (dir.path() / "world.json.tmp").string() +
                      ": No space left on device|the whole old world|none");
}

// Six threads write 20 times each, every one with its own letter. Which letter wins depends on
// timing, but 5000 equal bytes show that no two writes were mixed. No write may fail either, even
// though the writers share one target and could get in each other's way over its temporary file.
TEST(WriteAtomic, OverlappingWritesOfOneTargetEachLandWhole) {
  TempFolder dir;
  const fs::path target = dir.path() / "shared.json";
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (char c = 'a'; c < 'a' + 6; ++c)
    writers.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i)
        if (!datadir::write_atomic(target, std::string(5000, c))) ++failures;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string content = read_file(target);
  ASSERT_EQ(content.size(), 5000u);
  EXPECT_EQ(content, std::string(5000, content[0]));
}
