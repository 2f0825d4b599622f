// Reading and writing a large world file: 1,000 triggers, 1,000 aliases and 500 timers.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "json/value.hpp"
#include "profiles/profile.hpp"

namespace {

// Gives the same content on every call, so the benchmarks below measure the same world and their
// times can be compared.
profiles::Profile large_world() {
  profiles::Profile world;
  world.name = "Bench";
  world.host = "127.0.0.1";
  world.port = 4000;
  for (int i = 0; i < 1000; ++i) {
    trigger::Trigger t;
    t.id = "t" + std::to_string(i);
    t.name = "Trigger number " + std::to_string(i);
    // This backslash, and the newline in the action below, have to be escaped in JSON, so reading
    // and writing both include escape handling.
    t.pattern = "^(\\w+) tells you '(.*)'$";
    t.delay_max = 1.5;
    t.action = trigger::Action::Send{"reply $2\nsay hello $1"};
    world.triggers.push_back(t);
    // push_back stored a copy, so the trigger keeps its id; the alias differs from it only in the
    // id, as with t7 and a7.
    t.id = "a" + std::to_string(i);
    world.aliases.push_back(t);
  }
  for (int i = 0; i < 500; ++i) {
    timer::Timer t;
    t.id = "tm" + std::to_string(i);
    t.name = "Timer";
    t.interval_secs = 30;
    t.command = "save";
    world.timers.push_back(t);
  }
  return world;
}

void ReadWorldFile(benchmark::State& state) {
  const std::string text = json::to_pretty(large_world());
  for (auto _ : state) {
    auto world = json::from_text<profiles::Profile>(text);
    benchmark::DoNotOptimize(world);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadWorldFile)->Unit(benchmark::kMillisecond);

void WriteWorldFile(benchmark::State& state) {
  const profiles::Profile world = large_world();
  // Kept outside the loop because each text is destroyed at the end of its iteration, while the
  // byte count is needed afterwards.
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text = json::to_pretty(world);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(WriteWorldFile)->Unit(benchmark::kMillisecond);

void ReadWorldArgument(benchmark::State& state) {
  // Parsing to a tree happens once, outside the timing, so the loop measures only the conversion
  // from tree to profile.
  const auto value = nlohmann::json::parse(json::to_compact(large_world()));
  for (auto _ : state) {
    auto world = json::from_value<profiles::Profile>(value);
    benchmark::DoNotOptimize(world);
  }
}
BENCHMARK(ReadWorldArgument)->Unit(benchmark::kMillisecond);

// nlohmann's own parser on the same text, as a yardstick (it builds a tree and checks nothing).
void ParseWithNlohmann(benchmark::State& state) {
  // Uses the same indented text as ReadWorldFile, so the two byte rates compare directly.
  const std::string text = json::to_pretty(large_world());
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseWithNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
