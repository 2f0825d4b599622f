/*
 * Reads world files through profiles::get and passes one of them on to catalog::find_drift. HOME
 * and XDG_CONFIG_HOME are pointed at a temporary folder before the first read, so that the lookup
 * finds the files written here and not those of the user.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/drift.hpp"
#include "profiles/store.hpp"

namespace fs = std::filesystem;

// The world read behind the drift check, from a data folder under a temporary home.
TEST(CatalogDriftWorld, ReadsTheWorldFileOrSaysWhyNot) {
  // The process id keeps parallel runs apart. Ids are reused, so leftovers under the same name are
  // removed first.
  const auto home = fs::temp_directory_path() / ("brask-drift-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  const auto worlds = home / "Documents" / "Brask" / "Profiles";
  fs::create_directories(worlds);
  std::ofstream(worlds / "My World.json")
      << R"({"name":"My World","host":"Alpha.example","port":4000,"auto_login":true,"mud":"Alpha"})";
  std::ofstream(worlds / "Broken.json") << R"({"name":"Broken","port":"x"})";
  // E9 alone is not valid UTF-8. Such a file gets the same message as a missing one, not the "is
  // not valid" text of broken JSON.
  std::ofstream(worlds / "Latin.json") << "{\"name\":\"caf\xe9\"}";

  auto world = profiles::get("My World");
  ASSERT_TRUE(world) << world.error();
  EXPECT_EQ(world->mud, "Alpha");
  const std::vector<catalog::Entry> list{{"Alpha", "Alpha", "alpha.example", 4000, "", "connected", ""}};
  EXPECT_EQ(catalog::find_drift({world->mud, world->host, world->port, world->auto_login}, list),
            (catalog::Drift{"alpha.example", 4000, "Alpha.example", 4000, true}));

  EXPECT_EQ(profiles::get("Nobody").error(), "Nobody could not be read.");
  EXPECT_EQ(profiles::get("Latin").error(), "Latin could not be read.");
  auto broken = profiles::get("Broken");
  ASSERT_FALSE(broken);
  // rfind with position 0 can match just at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(broken.error().rfind("Broken is not valid: ", 0), 0u) << broken.error();
  EXPECT_NE(broken.error().find(" at line 1 column "), std::string::npos) << broken.error();
  fs::remove_all(home);
}
