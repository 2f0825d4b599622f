// trigger::apply per line against the rule sets of rule_shapes.hpp.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "trigger/engine.hpp"
#include "trigger/prefilter.hpp"
#include "trigger/rule_shapes.hpp"

// Every allocation of the process is counted, so a benchmark can report the bytes a structure
// holds and the most it held while being built.
namespace {
// Sizes are the allocator's usable sizes, not the requested ones, and both counters are atomic
// because allocations can come from several threads at once.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// A request for 0 bytes asks malloc for 1, since malloc(0) may return null and that would be taken
// for exhausted memory.
void* counted(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(p);
  // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once another
  // thread has stored a higher one: with now 150 and peak 100, if another thread writes 170 first,
  // the exchange fails, peak becomes 170 and 150 leaves it alone.
  for (std::size_t peak = peak_bytes; now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  // The block's size must be read before free. It is the same usable size that counted() added, so
  // the two cancel out.
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
// The sized forms ignore the size passed in, because live_bytes counts usable sizes and a
// requested size would leave a remainder behind.
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using bench_shapes::lines;
using bench_shapes::rules;

void BM_ApplyPerLine(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const trigger::CompiledList list = trigger::compile(rules(count));
  // Has the prefilter ready before the loop starts, so that building it does not count towards the
  // cost of a line.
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
    // Clearing keeps the capacity, so once the vectors have grown, matches are stored without
    // measuring new allocations.
    sends.clear();
    jobs.clear();
    routed.clear();
    auto out = trigger::apply(list, line, history, sends, jobs, routed, retract);
    benchmark::DoNotOptimize(out);
    // History holds the max_window() - 1 lines before the current one, and the line joins only
    // after apply has seen it. With a window of 3 it grows to 2 lines, then 2 + 1 >= 3 drops the
    // oldest before each push. The outer test matters for a window of 1, where 0 + 1 >= 1 would
    // erase from an empty vector.
    if (list.max_window() > 1) {
      if (history.size() + 1 >= list.max_window()) history.erase(history.begin());
      history.push_back(line);
    }
  }
  // Inverting the rate gives time / (iterations * count): a line that takes 50 µs against 1,000
  // rules shows as 50 ns. With no rules the count becomes 1, which avoids a zero divisor and shows
  // the bare cost of a line.
  state.counters["ns_per_trigger"] = benchmark::Counter(
      count ? static_cast<double>(count) : 1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyPerLine)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000);

// The counterpart of the 1,000-rule case above with a list from unfiltered(). It also passes an
// empty history, so multi-line rules get no earlier lines here.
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
    // Waiting inside the loop makes the prefilter's construction part of the measured compile
    // time.
    list.wait_for_prefilter();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_Compile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What set_triggers does when the player switches one rule of 10,000: the installed list lends its
// compiled patterns. range(0) 1 also waits for the prefilter, which otherwise the session's builder
// makes on its thread.
void BM_RecompileOneChanged(benchmark::State& state) {
  auto input = rules(10000);
  const auto installed = trigger::compile(input);
  trigger::PrefilterBuilder builder;
  for (auto _ : state) {
    input[5000].enabled = !input[5000].enabled;
    // The installed list and the builder are lent by address, so both live outside the loop and
    // outlast each list made from them.
    auto list = trigger::compile(input, trigger::Prefiltered::yes, {&installed, nullptr, &builder});
    if (state.range(0)) list.wait_for_prefilter();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_RecompileOneChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Plain rules of `size` printable ASCII bytes each, as a shared plugin's manifest can hold them:
// every byte value a literal may hold is used, the worst case for a table of byte classes.
std::vector<trigger::Requirement> plain_requirements(std::size_t count, std::size_t size) {
  std::mt19937 rng(5);
  std::vector<trigger::Requirement> out;
  for (std::size_t i = 0; i < count; ++i) {
    // ' ' + 0..94 covers 0x20 to 0x7E, and the fixed seed gives the same texts on each run.
    std::string text;
    while (text.size() < size) text += static_cast<char>(' ' + rng() % 95);
    out.push_back(trigger::required_literals(text, true));
  }
  return out;
}

std::vector<trigger::Requirement> realistic_requirements(std::size_t count) {
  std::vector<trigger::Requirement> out;
  for (const auto& rule : rules(count)) out.push_back(trigger::required_literals(rule.pattern, false));
  return out;
}

// The unused second parameter only gives this the signature the two prefilter benchmarks take,
// which is why the realistic cases pass 0 for it.
std::vector<trigger::Requirement> realistic_shapes(std::size_t count, std::size_t) { return realistic_requirements(count); }

// Bytes the prefilter keeps and the most it held while being built, against the literal bytes it
// indexes.
void BM_PrefilterMemory(benchmark::State& state, std::vector<trigger::Requirement> (*make)(std::size_t, std::size_t)) {
  const auto requirements = make(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::vector<std::uint32_t> ids(requirements.size());
  // Each requirement's id is its own index.
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::size_t literal_bytes = 0;
  for (const auto& req : requirements)
    for (const auto& literal : req.any_of) literal_bytes += literal.size();
  std::size_t kept = 0, peak = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes;
    // Resetting the peak to the current level leaves out earlier highs, such as those from making
    // the requirements. If 10 MB are live before, 14 MB at the highest and 12 MB after, kept is 2
    // MB and peak 4 MB.
    peak_bytes = before;
    // On the heap the filter object itself is counted too. It is freed at the end of the
    // iteration, so kept has to be read before then.
    auto filter = std::make_unique<trigger::Prefilter>(requirements, ids);
    kept = live_bytes - before;
    peak = peak_bytes - before;
    benchmark::DoNotOptimize(filter);
  }
  state.counters["literal_bytes"] = static_cast<double>(literal_bytes);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["kept_per_literal_byte"] = static_cast<double>(kept) / static_cast<double>(literal_bytes);
}
// One scan of a folded line for the rules that may match it.
void BM_PrefilterScan(benchmark::State& state, std::vector<trigger::Requirement> (*make)(std::size_t, std::size_t)) {
  const auto requirements = make(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::vector<std::uint32_t> ids(requirements.size());
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  const trigger::Prefilter filter(requirements, ids);
  std::vector<std::string> folded;
  // Lines are folded ahead of the loop, leaving only the scan in the measured time.
  for (const auto& line : lines()) trigger::fold_for_scan(line.text(), folded.emplace_back());
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  for (auto _ : state) {
    filter.candidates(folded[i++ % folded.size()], out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_PrefilterScan, plain, plain_requirements)->Args({400, 400});
BENCHMARK_CAPTURE(BM_PrefilterScan, realistic, realistic_shapes)->Args({1000, 0})->Args({10000, 0});

// The byte counters hold the last iteration's values rather than an average, so a single build is
// enough.
BENCHMARK_CAPTURE(BM_PrefilterMemory, plain, plain_requirements)
    ->Args({400, 400})->Args({500, 500})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PrefilterMemory, realistic, realistic_shapes)
    ->Args({10000, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
