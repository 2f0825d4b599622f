#pragma once
// A temporary HOME holding the data folder, for tests of the world store and its commands. The
// session bus points at nothing, so no test here can reach a real keyring.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "profiles/profile.hpp"
#include "profiles/store.hpp"

namespace testing_worlds {

// A session's reference to the world stored under `name` now.
inline profiles::WorldRef current(const std::string& name) {
  const profiles::WorldLock held(name);
  return {name, profiles::incarnation(held)};
}

inline profiles::Profile world(std::string name, std::string host = "h") {
  profiles::Profile p;
  p.name = std::move(name);
  p.host = std::move(host);
  p.port = 4000;
  return p;
}

class WorldHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Console only, once per process, so the store's warnings can be captured from stdout.
    static std::once_flag logging;
    std::call_once(logging, [] {
      ::setenv("NO_COLOR", "1", 1);
      ::unsetenv("BRASK_LOG");
      logs::init(std::nullopt, "info");
    });
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_.path() / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::filesystem::path home() const { return home_.path(); }
  std::filesystem::path data_root() const { return home_.path() / "Documents" / "Brask"; }
  std::filesystem::path profiles_dir() const { return data_root() / "Profiles"; }

 private:
  testing_support::TempFolder home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_worlds
