// trigger::apply per line against the rule sets of rule_shapes.hpp.
#include <benchmark/benchmark.h>

#include "trigger/engine.hpp"
#include "trigger/rule_shapes.hpp"

namespace {

using bench_shapes::lines;
using bench_shapes::rules;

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
