// logs::init sets up the one pipeline of the process, so each case runs in a child process.
#include <gtest/gtest.h>

#include <thread>

#include "base/panic.hpp"
#include "diag/ring.hpp"
#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "datadir/paths.hpp"
#include "settings/settings.hpp"

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace {

// Runs body in a child process and expects it to pass every check there.
template <class Body>
void in_child(Body body) {
  // The threadsafe style starts the test binary afresh for the child and runs the test again up to
  // this point, so code placed before in_child would run in both processes, while the body runs in
  // the child alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Checks that fail in the child reach the parent through the exit status alone; an ASSERT that
  // leaves the body early still ends in exit code 1. Locals of the body are destroyed before
  // _Exit, which runs no destructors itself.
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(LogsInit, TheSettingsLevelGovernsAndCanChange) {
  in_child([] {
    TempFolder dir;
    ::unsetenv(logs::filter_variable);
    ::setenv("NO_COLOR", "1", 1);
    logs::init(dir.path(), "warn");
    EXPECT_TRUE(logs::log_level_is_ours());
    logs::info("brask", "hidden");
    logs::set_level("debug");
    logs::debug("brask::net", "shown");
    logs::installed()->flush();
    const std::string file = read_file(dir.path() / "brask.log");
    EXPECT_EQ(file.find("hidden"), std::string::npos);
    EXPECT_NE(file.find("DEBUG brask::net: shown\n"), std::string::npos);
    // A second init in the same process panics, even with a usable folder and level.
    EXPECT_THROW(logs::init(dir.path(), "info"), base::Panic);
  });
}

TEST(LogsInit, AnEnvironmentFilterIsNotOurs) {
  in_child([] {
    ::setenv(logs::filter_variable, "brask=error", 1);
    logs::init(std::nullopt, "debug");
    EXPECT_FALSE(logs::log_level_is_ours());
    // The environment filter stays in force: trace would admit a warning, but brask=error still
    // refuses it.
    logs::set_level("trace");
    EXPECT_FALSE(logs::enabled(logs::Level::warn, "brask"));
    EXPECT_EQ(logs::tail(), "");
  });
}

TEST(LogsInit, ThePageLinesKeepTheirFirst500Characters) {
  in_child([] {
    TempFolder dir;
    ::unsetenv(logs::filter_variable);
    logs::init(dir.path(), "info");
    std::string text;
    for (int i = 0; i < 600; ++i) text += "\xC3\xA9";  // 600 characters, 1200 bytes
    logs::log_ui(text);
    logs::log_ui_error("uncaught: boom");
    logs::installed()->flush();
    const std::string file = read_file(dir.path() / "brask.log");
    std::string first500;
    for (int i = 0; i < 500; ++i) first500 += "\xC3\xA9";
    // The cut counts characters, not bytes: 500 of them take 1,000 bytes here. The line break
    // right after them shows that nothing else of the 600 got through.
    EXPECT_NE(file.find(" INFO brask::ui: " + first500 + "\n"), std::string::npos);
    EXPECT_NE(file.find("ERROR brask::ui: uncaught: boom\n"), std::string::npos);
    // The ring saw both, after the start event.
    const auto records = diag::since(0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "log opened");
    EXPECT_EQ(records[0].fields.at(0).second, "\"0.67.0\"");
    EXPECT_EQ(records[2].level, "ERROR");
  });
}

TEST(LogsInit, APanicIsLoggedAndAppendedToTheFile) {
  in_child([] {
    TempFolder dir;
    ::unsetenv(logs::filter_variable);
    logs::init(dir.path(), "info");
    std::thread([] {
      try {
        base::panic("sessions poisoned");
      } catch (...) {
        // The exception has to be caught inside the thread, since one leaving a thread function
        // ends the process.
        logs::report_exception("src/lib/session.cpp:42", std::current_exception());
      }
    }).join();
    // An int carries no message, so the report falls back to a fixed text.
    logs::report_exception("src/net/pump.cpp:7", std::make_exception_ptr(42));
    logs::report_panic("here", "quoting the game: \x1b[2J\n\xC2\x9D");
    logs::installed()->flush();
    const std::string file = read_file(dir.path() / "brask.log");
    // One report leaves two lines: an ERROR event in the usual layout and a PANIC line without
    // time stamp fields or target.
    EXPECT_NE(file.find("ERROR brask: panic msg=sessions poisoned at=src/lib/session.cpp:42\n"),
              std::string::npos);
    EXPECT_NE(file.find("PANIC at src/lib/session.cpp:42: sessions poisoned\n"),
              std::string::npos);
    EXPECT_NE(file.find("PANIC at src/net/pump.cpp:7: non-string panic payload\n"),
              std::string::npos);
    // Escape, line break and U+009D come out as visible text, so the quoted bytes can neither
    // drive a terminal nor start a line of their own.
    EXPECT_NE(file.find("PANIC at here: quoting the game: \\u{1b}[2J\\n\\u{9d}\n"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
  });
}

TEST(LogsInit, WithoutALogFolderAPanicAddsNoFileLine) {
  in_child([] {
    TempFolder dir;
    // A plain file at the folder's path keeps the log from being opened there.
    write_file(dir.path() / "Logs", "");
    ::unsetenv(logs::filter_variable);
    logs::init(dir.path() / "Logs", "info");
    logs::report_panic("here:1", "boom");
    EXPECT_EQ(read_file(dir.path() / "Logs"), "");
    EXPECT_EQ(logs::tail(), "");
    const auto records = diag::since(0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "log directory unavailable; file logging off this run");
    EXPECT_EQ(records[1].message, "panic");
  });
}

TEST(LogsInit, AResourceFolderWithoutPluginsWarnsOnEveryCall) {
  in_child([] {
    TempFolder dir;
    TempFolder resources;
    ::unsetenv(logs::filter_variable);
    logs::init(dir.path(), "info");
    EXPECT_EQ(datadir::bundled_plugins_dir(resources.path()), std::nullopt);
    EXPECT_EQ(datadir::bundled_plugins_dir(resources.path()), std::nullopt);
    // An empty resource path also gives nothing, but without a warning: the three calls leave two
    // warnings in the file.
    EXPECT_EQ(datadir::bundled_plugins_dir(std::filesystem::path()), std::nullopt);
    logs::installed()->flush();
    const std::string file = read_file(dir.path() / "brask.log");
    const std::string warning =
        " WARN brask::plugins: no bundled plugins directory; the panels that ship with the "
        "client will not load\n";
    const std::size_t first = file.find(warning);
    ASSERT_NE(first, std::string::npos);
    const std::size_t second = file.find(warning, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(file.find(warning, second + 1), std::string::npos);
  });
}

TEST(LogsInit, SavedSettingsApplyTheirLevelEvenWhenTheSaveFails) {
  in_child([] {
    TempFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv(logs::filter_variable);
    logs::init(std::nullopt, "info");
    const auto blocked = home.path() / "Documents" / "Brask" / "settings.json.tmp";
    // A non-empty folder at the temporary file's name makes the save fail, since it can be neither
    // opened for writing nor removed by a plain remove.
    std::filesystem::create_directories(blocked / "inside");
    settings::Settings s;
    s.log_level = "debug";
    EXPECT_FALSE(settings::apply_and_save(s));
    EXPECT_TRUE(logs::enabled(logs::Level::debug, "brask::net"));
    // An unknown level changes nothing, so the debug level applied by the failed save above
    // remains.
    s.log_level = "nonsense";
    EXPECT_FALSE(settings::apply_and_save(s));
    EXPECT_TRUE(logs::enabled(logs::Level::debug, "brask::net"));
  });
}
