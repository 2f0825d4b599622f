// Line processing alone, chunk by chunk as the loop drives it (100 lines of ~80 bytes a chunk),
// against the rule sets of the matching benchmark, without Lua; and with a code trigger run in the
// connection's Lua host on a share of the lines. Counts allocations made by the processing itself,
// not by making the input lines.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "logs/temp_folder.hpp"
#include "scripting/jobs.hpp"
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

// Feeds chunks from `chunk_of` through the processor as the loop does, counting what the
// processing itself allocates.
template <class ChunkOf>
void run_chunks(benchmark::State& state, net::LineProcessor& processor, ChunkOf chunk_of) {
  std::size_t commands = 0, counted = 0;
  const auto now = net::Clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<model::Line> chunk = chunk_of();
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
  std::size_t next = 0;
  run_chunks(state, processor, [&] {
    std::vector<model::Line> chunk;
    chunk.reserve(lines_per_chunk);
    for (std::size_t i = 0; i < lines_per_chunk; ++i) chunk.push_back(input[next++ % input.size()]);
    return chunk;
  });
}
BENCHMARK(BM_LineProcessorPerLine)->Arg(0)->Arg(100)->Arg(1000);

// One line in range(0) fires a trigger with two captures whose code reads them and, for one in
// two of those, sends a command; the session's state is reused from run to run.
void BM_LineProcessorCodeTrigger(benchmark::State& state) {
  const auto every = static_cast<std::size_t>(state.range(0));
  trigger::Trigger rule;
  rule.id = rule.name = "code";
  rule.pattern = R"(^fire (\w+) (\d+)$)";
  rule.action = trigger::Action::Code{"if matches[2] % 2 == 0 then Send('hit ' .. matches[1]) end"};
  auto triggers = std::make_shared<base::Locked<trigger::CompiledList>>("triggers", trigger::compile({rule}));
  triggers->lock()->wait_for_prefilter();
  auto aliases = std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
  auto charset = std::make_shared<net::Charset>();
  testing_support::TempFolder home;
  net::ScriptParts parts{std::make_unique<db::Store>(home.path() / "w", home.path() / "s"),
                         std::make_shared<base::Locked<vars::Vars>>("vars"),
                         {},
                         std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires"),
                         aliases,
                         charset};
  std::vector<model::Line> notes;
  Counting events;
  net::LineProcessor processor(net::LineProcessor::Cells{triggers, aliases, charset}, events,
                               std::make_unique<net::LuaHost>(std::move(parts), std::vector<net::PluginBoot>{}, notes),
                               {});
  std::vector<model::Line> input;
  for (std::size_t i = 0; i < lines_per_chunk; ++i)
    input.push_back(i % every == 0 ? model::Line::plain("fire orc " + std::to_string(i / every))
                                   : model::Line::plain("The corridor stretches on, damp stone under a low ceiling."));
  run_chunks(state, processor, [&] { return input; });
  state.counters["jobs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines_per_chunk / every),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineProcessorCodeTrigger)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
