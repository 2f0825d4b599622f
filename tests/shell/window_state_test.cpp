/*
 * Tests the file that remembers window sizes and positions, from its path through saving,
 * formatting and parsing. States are kept in a map by window name; saving goes through a temporary
 * file beside the target, and loading turns damaged or missing input into defaults or an empty map
 * instead of an error. The tests use folders of their own, except the path test, which changes the
 * environment and puts it back.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "logs/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(WindowStateFile, SavedStateReadsBackTheSame) {
  TempFolder dir;
  shell::WindowStates states;
  // The values are width, height, x, y, maximized, fullscreen, visible and decorated, in the order
  // of the struct's members.
  states["main"] = {1234, 567, -20, 30, true, false, true, false};
  // Has no position, so the round trip also shows that an unplaced window does not come back with
  // one.
  shell::WindowState unplaced;
  unplaced.width = 300;
  states["other"] = unplaced;
  // The brask folder does not exist yet, so saving has to create it.
  fs::path file = dir.path() / "brask" / "window-state.json";
  ASSERT_TRUE(shell::save_window_states(file, states).ok());
  EXPECT_EQ(shell::load_window_states(file), states);
  // The temporary file must have become the real one, not been left beside it.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(WindowStateFile, WrittenPrettyInAFixedKeyOrder) {
  shell::WindowStates states;
  states["main"] = {800, 600, 10, 20, false, true, true, true};
  EXPECT_EQ(shell::format_window_states(states),
            "{\n  \"main\": {\n    \"width\": 800,\n    \"height\": 600,\n    \"x\": 10,\n    \"y\": 20,\n"
            "    \"maximized\": false,\n    \"fullscreen\": true,\n    \"visible\": true,\n"
            "    \"decorated\": true\n  }\n}\n");
}

TEST(WindowStateFile, DamagedValuesFallBackOneByOne) {
  struct Case {
    const char* text;
    shell::WindowStates expected;
  };
  shell::WindowState d;  // the defaults: 1000 x 700, unplaced, visible, decorated
  shell::WindowState half = d;
  half.height = 480;
  half.maximized = true;
  // Text that is no object gives no windows, and neither does an entry that is no object. Within
  // an entry each bad value falls back alone: "9" is a string, so width stays 1000 while height
  // 480 is kept. x without a usable y drops both, and 18446744073709551615 fits no position.
  const Case cases[] = {
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {"{\"main\": 5}", {}},
      {"{\"main\": {}}", {{"main", d}}},
      // a wrong kind, a fraction, a tiny and a huge size, half a position
      {"{\"main\": {\"width\": \"9\", \"height\": 480, \"x\": 5, \"maximized\": true, \"visible\": 1}}",
       {{"main", half}}},
      {"{\"main\": {\"width\": 1000.5, \"height\": 3, \"decorated\": null}}", {{"main", d}}},
      {"{\"main\": {\"width\": 99999999999, \"x\": 1, \"y\": 18446744073709551615}}", {{"main", d}}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::parse_window_states(c.text), c.expected) << c.text;
}

TEST(WindowStateFile, FailedSaveKeepsTheOldFile) {
  TempFolder dir;
  fs::path file = dir.path() / "window-state.json";
  shell::WindowStates first;
  first["main"].width = 640;
  ASSERT_TRUE(shell::save_window_states(file, first).ok());
  const std::string before = testing_support::read_file(file);
  // A folder where the temporary file must go makes the write fail.
  fs::create_directory(file.string() + ".tmp");
  shell::WindowStates second;
  second["main"].width = 900;
  auto status = shell::save_window_states(file, second);
  EXPECT_FALSE(status.ok());
  // The message has to name the temporary file, since that is the one that could not be written.
  EXPECT_NE(status.error().find("window-state.json.tmp"), std::string::npos) << status.error();
  EXPECT_EQ(testing_support::read_file(file), before);
}

TEST(WindowStateFile, MissingFileGivesNoEntries) {
  TempFolder dir;
  EXPECT_TRUE(shell::load_window_states(dir.path() / "none.json").empty());
}

TEST(WindowStateFile, AnythingButARegularFileGivesNoEntriesAtOnce) {
  TempFolder dir;
  const fs::path file = dir.path() / "brask" / "window-state.json";
  for (const auto kind : testing_support::odd_files) {
    testing_support::put_odd_file(file, kind);
    EXPECT_EQ(testing_support::returns_promptly(file, [&] { return shell::load_window_states(file); }),
              shell::WindowStates{})
        << testing_support::name_of(kind);
  }
}

TEST(WindowStateFile, PathFollowsXdgConfigHomeThenHome) {
  struct Case {
    const char* config;
    const char* home;
    const char* expected;  // empty: no path
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/brask/window-state.json"},
      {"relative/cfg", "/home/u", "/home/u/.config/brask/window-state.json"},
      {nullptr, "/home/u", "/home/u/.config/brask/window-state.json"},
      {nullptr, nullptr, ""},
  };
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies, because the setenv and unsetenv calls below may invalidate the pointers getenv
  // returned.
  std::string saved_config = old_config ? old_config : "", saved_home = old_home ? old_home : "";
  for (const auto& c : cases) {
    // A null in the table means unset, which is not the same as empty. A relative XDG_CONFIG_HOME
    // is ignored in favour of HOME.
    c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    auto path = shell::window_state_path();
    EXPECT_EQ(path ? path->string() : std::string(), c.expected);
  }
  // The old pointers are used here only to tell set from unset; the values come from the copies.
  old_config ? setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
