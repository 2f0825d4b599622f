// Choosing a world's plugins and refreshing them in a session, over real folders in a temporary
// HOME: what a connection start and a live refresh cost.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "datadir/paths.hpp"
#include "lib/commands_plugins.hpp"
#include "lib/plugin_boots.hpp"
#include "lib/state.hpp"
#include "plugin/discover.hpp"
#include "profiles/store.hpp"
#include "trigger/engine.hpp"

namespace fs = std::filesystem;

namespace {

std::string trigger_json(const std::string& id, int n) {
  return R"({"id":")" + id + R"(","name":"T","pattern":"^You see (\\w+) number )" + std::to_string(n) +
         R"($","action":{"kind":"send","command":"look %1"}})";
}

trigger::Trigger world_trigger(int n) {
  trigger::Trigger t;
  t.id = "w" + std::to_string(n);
  t.name = t.id;
  t.pattern = "^The (\\w+) says (.*) " + std::to_string(n) + "$";
  t.action = trigger::Action::Send{"nod"};
  return t;
}

// A temporary HOME with `plugins` user plugins of `rules` triggers each, the first `approved` of
// them approved in the world "Bench", which has `world_triggers` triggers of its own.
struct Home {
  fs::path path;
  Home(int plugins, int rules, int approved, int world_triggers) {
    path = fs::temp_directory_path() / ("brask-boots-bench-" + std::to_string(::getpid()));
    fs::remove_all(path);
    ::setenv("HOME", path.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    auto root = datadir::plugins_dir();
    if (!root) std::abort();
    for (int i = 0; i < plugins; ++i) {
      auto dir = *root / ("p" + std::to_string(i));
      fs::create_directories(dir);
      std::string triggers;
      for (int t = 0; t < rules; ++t) triggers += (t ? "," : "") + trigger_json("t" + std::to_string(t), i * 1000 + t);
      std::ofstream(dir / "plugin.json") << R"({"id":"p)" << i << R"(","name":"Plugin )" << i
                                         << R"(","version":"1","lua":"plugin.lua","rules":{"triggers":[)" << triggers
                                         << "]}}";
      std::ofstream(dir / "plugin.lua") << "Panel.on(function(m) Panel.send(m) end)\n";
    }
    profiles::Profile world;
    world.name = "Bench";
    world.host = "127.0.0.1";
    world.port = 4000;
    for (int t = 0; t < world_triggers; ++t) world.triggers.push_back(world_trigger(t));
    for (const auto& f : plugin::discover(*root).plugins) {
      const int n = std::stoi(f.manifest.id.substr(1));
      if (n < approved) world.approved_plugins.push_back({f.manifest.id, f.manifest.digest, "1", {}});
    }
    if (!profiles::save(world)) std::abort();
  }
  ~Home() { fs::remove_all(path); }
  profiles::Profile world() const { return *profiles::get("Bench"); }
};

void PluginBootsOfAWorld(benchmark::State& state) {
  Home home(50, 100, 10, 0);
  const auto world = home.world();
  for (auto _ : state) {
    auto boots = lib::plugin_boots(&world);
    if (boots.boots.size() != 11) state.SkipWithError("the ten approved and the shipped one should run");
    benchmark::DoNotOptimize(boots);
  }
}
BENCHMARK(PluginBootsOfAWorld)->Unit(benchmark::kMillisecond);

// The choice alone, over plugins already discovered: the rest is reading the folders.
void ChooseBootsOfAWorld(benchmark::State& state) {
  Home home(50, 100, 10, 0);
  const auto world = home.world();
  const auto installed = lib::installed_plugins();
  for (auto _ : state) benchmark::DoNotOptimize(lib::choose_boots(*installed, &world, "de-AT"));
}
BENCHMARK(ChooseBootsOfAWorld)->Unit(benchmark::kMillisecond);

struct Refreshing {
  Home home{10, 100, 10, 1000};
  lib::ConnState state;
  Refreshing() {
    auto s = lib::session(state, 1);
    *s->world.lock() = "Bench";
    const auto world = home.world();
    for (const auto& boot : lib::plugin_boots(&world).boots) s->booted->lock()->push_back({boot.id, boot.digest});
  }
};

// A refresh that keeps all ten plugins; after the first, the installed list lends its patterns.
void RefreshPlugins(benchmark::State& state) {
  Refreshing r;
  if (!lib::commands::refresh_plugins(r.state, 1)) state.SkipWithError("refresh failed");
  for (auto _ : state) {
    auto done = lib::commands::refresh_plugins(r.state, 1);
    if (!done) state.SkipWithError("refresh failed");
  }
}
BENCHMARK(RefreshPlugins)->Unit(benchmark::kMillisecond);

// The compile's share: the same 2,000 triggers compiled from nothing, and reusing a list.
void CompileRefreshTriggers(benchmark::State& state) {
  Refreshing r;
  const auto world = r.home.world();
  const auto plugins = lib::plugin_boots(&world).rules.triggers;
  const auto previous = trigger::compile_with(world.triggers, plugins);
  for (auto _ : state) {
    auto list = state.range(0) ? trigger::compile_with(world.triggers, plugins, trigger::Prefiltered::yes, {&previous})
                               : trigger::compile_with(world.triggers, plugins);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(CompileRefreshTriggers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
