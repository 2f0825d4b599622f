#pragma once
// The worlds the store's benchmarks and the session's share: a temporary HOME, and one large
// world of 10,000 triggers and 1,000 each of aliases, timers and macros (about 4 MB) saved in it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "profiles/store.hpp"

namespace bench_worlds {

namespace fs = std::filesystem;

// Created on first use, removed at exit.
inline const fs::path& bench_home() {
  static const struct Home {
    fs::path path;
    Home() {
      std::string templ = (fs::temp_directory_path() / "brask-bench-XXXXXX").string();
      if (!::mkdtemp(templ.data())) std::abort();
      path = templ;
      ::setenv("HOME", path.c_str(), 1);
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ~Home() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } home;
  return home.path;
}

inline trigger::Trigger rule(const std::string& id) {
  trigger::Trigger t;
  t.id = id;
  t.name = "Rule " + id;
  t.group = "combat";
  t.pattern = "^(\\w+) tells you '(.*)'$";
  t.delay_max = 1.5;
  t.action = trigger::Action::Send{"reply $2\nsay hello $1"};
  return t;
}

inline profiles::Profile world(const std::string& name, int triggers, int others) {
  profiles::Profile w;
  w.name = name;
  w.host = "127.0.0.1";
  w.port = 4000;
  for (int i = 0; i < triggers; ++i) w.triggers.push_back(rule("t" + std::to_string(i)));
  for (int i = 0; i < others; ++i) {
    w.aliases.push_back(rule("a" + std::to_string(i)));
    timer::Timer t;
    t.id = "tm" + std::to_string(i);
    t.name = "Timer " + std::to_string(i);
    t.interval_secs = 30;
    t.command = "save\nscore";
    w.timers.push_back(t);
    macros::Macro m;
    m.id = "m" + std::to_string(i);
    m.name = "Macro " + std::to_string(i);
    m.key = "Ctrl+KeyA";
    m.action = trigger::Action::Send{"north"};
    w.macros.push_back(m);
  }
  return w;
}

inline const profiles::Profile& large() {
  static const profiles::Profile w = [] {
    bench_home();
    auto made = world("Large", 10'000, 1'000);
    if (!profiles::save(made)) std::abort();
    return made;
  }();
  return w;
}

}  // namespace bench_worlds
