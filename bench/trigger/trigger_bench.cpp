// trigger::apply per line against rule sets of realistic shapes: anchored prompts, "X tells you",
// numbers, plain words and a few look-arounds; case-insensitive by default, a tenth multi-line,
// on ~80-byte lines with few matches.
#include <benchmark/benchmark.h>

#include <random>

#include "trigger/engine.hpp"

namespace {

std::string word(std::mt19937& rng) {
  static const char* syllables[] = {"ka", "ren", "dor", "mi", "tha", "lo", "vek", "sul", "an", "or",
                                    "bri", "gon", "el", "ur", "zan", "pi", "qua", "rix", "tes", "hol"};
  std::string w;
  const int n = 2 + static_cast<int>(rng() % 2);
  for (int i = 0; i < n; ++i) w += syllables[rng() % 20];
  return w;
}

std::vector<trigger::Trigger> rules(std::size_t count) {
  std::mt19937 rng(7);
  std::vector<trigger::Trigger> out;
  for (std::size_t i = 0; i < count; ++i) {
    trigger::Trigger t;
    t.id = std::to_string(i);
    t.name = t.id;
    const std::string w = word(rng);
    switch (i % 6) {
      case 0: t.pattern = "^" + w + " tells you '(.*)'$"; break;
      case 1: t.pattern = "^<(\\d+)hp (\\d+)" + w + ">"; break;
      case 2: t.pattern = w + ": (\\d+)/(\\d+)"; break;
      case 3: t.pattern = "\\b" + w + "\\b"; break;
      case 4: t.pattern = "(?<!un)" + w + "(?= now)"; break;
      default: t.pattern = "(\\w+) " + w + " you"; break;
    }
    if (i % 10 == 9) {
      t.multiline = true;
      t.pattern = "^" + w + " begins\\n(.*)$";
    }
    t.action = trigger::Action::Send{"say %1"};
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<model::Line> lines() {
  std::mt19937 rng(11);
  static const char* common[] = {"the", "a", "you", "see", "north", "sword", "gold", "is", "here", "of",
                                 "and", "to", "room", "dark", "light", "small", "old", "door", "wall", "guard"};
  std::vector<model::Line> out;
  for (int n = 0; n < 1000; ++n) {
    std::string text;
    while (text.size() < 80) text += std::string(common[rng() % 20]) + " ";
    out.push_back(model::Line::plain(text));
  }
  return out;
}

void BM_ApplyPerLine(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const trigger::CompiledList list = trigger::compile(rules(count));
  list.wait_for_prefilter();
  const auto input = lines();
  std::vector<model::Line> history;
  std::vector<trigger::Outbound> sends;
  std::vector<trigger::ScriptJob> jobs;
  std::vector<trigger::Routed> routed;
  std::size_t i = 0;
  for (auto _ : state) {
    const model::Line& line = input[i++ % input.size()];
    std::uint32_t retract = 0;
    sends.clear();
    jobs.clear();
    routed.clear();
    auto out = trigger::apply(list, line, history, sends, jobs, routed, retract);
    benchmark::DoNotOptimize(out);
    if (list.max_window() > 1) {
      if (history.size() + 1 >= list.max_window()) history.erase(history.begin());
      history.push_back(line);
    }
  }
  state.counters["ns_per_trigger"] = benchmark::Counter(
      count ? static_cast<double>(count) : 1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyPerLine)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ApplyUnfiltered(benchmark::State& state) {
  const trigger::CompiledList list = trigger::compile(rules(static_cast<std::size_t>(state.range(0)))).unfiltered();
  const auto input = lines();
  std::vector<trigger::Outbound> sends;
  std::vector<trigger::ScriptJob> jobs;
  std::vector<trigger::Routed> routed;
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint32_t retract = 0;
    auto out = trigger::apply(list, input[i++ % input.size()], {}, sends, jobs, routed, retract);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ApplyUnfiltered)->Arg(1000);

void BM_Compile(benchmark::State& state) {
  const auto input = rules(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto list = trigger::compile(input);
    list.wait_for_prefilter();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_Compile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
