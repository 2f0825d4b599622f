// Every call of the page has its arguments scanned for channels before the back end sees it.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/call_args.hpp"
#include "shell/window_state.hpp"

namespace {

void BM_ChannelIdsOfAConnectCall(benchmark::State& state) {
  const std::string args = R"({"sid":3,"name":"Discworld","retry":false,"onEvent":{"__channel":12}})";
  for (auto _ : state) benchmark::DoNotOptimize(shell::channel_ids(args));
}
BENCHMARK(BM_ChannelIdsOfAConnectCall);

// A saved world is the largest argument the page sends: a record with a few hundred rules.
void BM_ChannelIdsOfALargeRecord(benchmark::State& state) {
  std::string args = R"({"profile":{"name":"W","triggers":[)";
  for (int i = 0; i < state.range(0); ++i) {
    if (i) args += ",";
    args += R"({"pattern":"^You are hungry\\.$","action":"eat bread","enabled":true,"color":3})";
  }
  args += "]}}";
  for (auto _ : state) benchmark::DoNotOptimize(shell::channel_ids(args));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * args.size()));
}
BENCHMARK(BM_ChannelIdsOfALargeRecord)->Arg(10)->Arg(1000);

void BM_ParseWindowState(benchmark::State& state) {
  shell::WindowStates states;
  states["main"] = {1200, 800, 40, 60, false, false, true, true};
  const std::string text = shell::format_window_states(states);
  for (auto _ : state) benchmark::DoNotOptimize(shell::parse_window_states(text));
}
BENCHMARK(BM_ParseWindowState);

}  // namespace
