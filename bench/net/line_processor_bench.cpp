// Line processing alone, chunk by chunk as the loop drives it (100 lines of ~80 bytes a chunk),
// against the rule sets of the matching benchmark; no Lua. Counts allocations made by the
// processing itself, not by making the input lines.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "net/line_processor.hpp"
#include "trigger/rule_shapes.hpp"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t lines_per_chunk = 100;

struct Counting final : net::EventSink {
  std::size_t lines = 0;
  void wire(net::Wire event) override {
    if (auto* batch = std::get_if<net::wire::Batch>(&event)) lines += batch->lines.size();
  }
  void transcript(const model::Line&) override {}
};

void BM_LineProcessorPerLine(benchmark::State& state) {
  auto triggers = std::make_shared<base::Locked<trigger::CompiledList>>(
      "triggers", trigger::compile(bench_shapes::rules(static_cast<std::size_t>(state.range(0)))));
  triggers->lock()->wait_for_prefilter();
  Counting events;
  net::LineProcessor processor(
      net::LineProcessor::Cells{triggers, std::make_shared<base::Locked<trigger::CompiledList>>("aliases"),
                                std::make_shared<net::Charset>()},
      events, std::make_unique<net::NoScripts>());
  const auto input = bench_shapes::lines();
  std::size_t next = 0, commands = 0, counted = 0;
  const auto now = net::Clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<model::Line> chunk;
    chunk.reserve(lines_per_chunk);
    for (std::size_t i = 0; i < lines_per_chunk; ++i) chunk.push_back(input[next++ % input.size()]);
    const std::size_t before = allocations.load(std::memory_order_relaxed);
    state.ResumeTiming();

    net::Sends sends = processor.process(std::move(chunk));
    commands += sends.commands.size();
    processor.finish(std::nullopt, now);
    benchmark::DoNotOptimize(sends);

    state.PauseTiming();
    counted += allocations.load(std::memory_order_relaxed) - before;
    state.ResumeTiming();
  }
  const double lines = static_cast<double>(state.iterations() * lines_per_chunk);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
  state.counters["allocs_per_line"] = static_cast<double>(counted) / lines;
  state.counters["commands_per_line"] = static_cast<double>(commands) / lines;
}
BENCHMARK(BM_LineProcessorPerLine)->Arg(0)->Arg(100)->Arg(1000);

}  // namespace
