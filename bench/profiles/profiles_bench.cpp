// The world store on a large world (10,000 triggers and 1,000 each of aliases, timers and
// macros, about 4 MB), the world list over 100 worlds of 200 rules, and an import preview of a
// 1 MiB export file. Everything runs in a temporary HOME.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bundle/bundle.hpp"
#include "datadir/paths.hpp"
#include "lib/bridge.hpp"
#include "lib/commands_worlds.hpp"
#include "lib/state.hpp"
#include "profiles/store.hpp"
#include "profiles/worlds.hpp"

namespace fs = std::filesystem;

namespace {

using bench_worlds::bench_home;
using bench_worlds::large;
using bench_worlds::world;

void StoreGet(benchmark::State& state) {
  large();
  for (auto _ : state) {
    auto read = profiles::get("Large");
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(*datadir::ensure_dirs() / "Profiles" / "Large.json"));
}
BENCHMARK(StoreGet)->Unit(benchmark::kMillisecond);

void StoreSave(benchmark::State& state) {
  const profiles::Profile w = large();
  for (auto _ : state) {
    auto saved = profiles::save(w);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(StoreSave)->Unit(benchmark::kMillisecond);

void StoreUpdate(benchmark::State& state) {
  large();
  bool on = false;
  for (auto _ : state) {
    auto updated = profiles::update("Large", [&](profiles::Profile& w) {
      w.triggers[0].enabled = (on = !on);
      return profiles::Changed::yes;
    });
    if (!updated) state.SkipWithError(updated.error().c_str());
  }
}
BENCHMARK(StoreUpdate)->Unit(benchmark::kMillisecond);

// 100 worlds of 200 rules in a data folder of their own.
void ListProfiles(benchmark::State& state) {
  const fs::path home = bench_home() / "list";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  for (int i = 0; i < 100; ++i)
    if (!profiles::save(world("World " + std::to_string(i), 200, 0))) std::abort();
  auto conn = std::make_shared<lib::ConnState>();
  for (auto _ : state) {
    auto listed = lib::commands::list_profiles(*conn);
    if (!listed) state.SkipWithError(listed.error().c_str());
    benchmark::DoNotOptimize(listed);
  }
  ::setenv("HOME", bench_home().c_str(), 1);
}
BENCHMARK(ListProfiles)->Unit(benchmark::kMillisecond);

// Read, check and count a 1 MiB export file, as the first import_profile call does.
void ImportPreview(benchmark::State& state) {
  const fs::path file = bench_home() / "export.json";
  int triggers = 2'000;
  std::string text;
  for (;;) {
    text = *bundle::to_json(world("Imported", triggers, 0), false, "0.67.0");
    if (text.size() > bundle::max_bytes) break;
    triggers += 100;
  }
  text = *bundle::to_json(world("Imported", triggers - 100, 0), false, "0.67.0");
  std::ofstream(file, std::ios::binary) << text;
  for (auto _ : state) {
    auto read = bundle::read_file(file);
    auto imported = bundle::from_json(*read);
    if (!imported) state.SkipWithError(imported.error().c_str());
    auto preview = bundle::preview(*imported, false);
    benchmark::DoNotOptimize(preview);
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ImportPreview)->Unit(benchmark::kMillisecond);

}  // namespace
