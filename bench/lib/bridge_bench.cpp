// What the bridge adds to every command: the lookup, the argument parse and reads, the answer;
// and what serialising one batch of output costs before it goes to the page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lib/bridge.hpp"
#include "lib/command.hpp"
#include "lib/commands_rules.hpp"
#include "seam/wire.hpp"

namespace {

// The reply keeps a reference to answered, so the counter must outlive the call. It counts errors
// and successes alike; a caller that cares about the outcome has to build its own reply.
shell::Call make_call(std::string name, std::string args, std::size_t& answered) {
  shell::Call call;
  call.name = std::move(name);
  call.args_json = std::move(args);
  call.reply = shell::Reply(std::make_shared<shell::Reply::State>([&answered](bool, std::string) { ++answered; }));
  call.channel = [](std::uint64_t) { return shell::Channel{}; };
  return call;
}

void BM_DispatchSmallCommand(benchmark::State& st) {
  auto state = std::make_shared<lib::ConnState>();
  std::size_t answered = 0;
  // The call is built inside the timed loop, so its strings and its reply state are part of the
  // measured cost.
  for (auto _ : st) lib::handle_command(state, make_call("send", R"({"sid":3,"text":"look at the sign"})", answered));
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_DispatchSmallCommand);

void BM_DispatchFiftyRecords(benchmark::State& st) {
  auto state = std::make_shared<lib::ConnState>();
  std::string list = "[";
  for (int i = 0; i < 50; ++i) {
    if (i) list += ',';
    // The j delimiter is needed because the pattern ends in a parenthesis and a quote, which would
    // close a plain raw string. The two backslashes reach the JSON as written and are read there
    // as one.
    list += R"j({"id":"t)j" + std::to_string(i) +
            R"j(","name":"hp","pattern":"^HP: (\\d+)","action":{"kind":"send","command":"quaff"}})j";
  }
  list += "]";
  const std::string args = R"({"sid":1,"triggers":)" + list + "}";
  std::size_t answered = 0;
  for (auto _ : st) lib::handle_command(state, make_call("set_triggers", args, answered));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * args.size()));
}
BENCHMARK(BM_DispatchFiftyRecords);

// The argument text of set_triggers for 10,000 rules, with rule 5000 switched on or off.
std::string ten_thousand_rules(bool enabled) {
  std::string list = "[";
  for (int i = 0; i < 10000; ++i) {
    if (i) list += ',';
    // The number at the end makes each pattern different, so no two rules share one. Groups repeat
    // every 50 rules: rule 5000 is t5000 in group 0.
    list += R"j({"id":"t)j" + std::to_string(i) + R"j(","name":"rule )j" + std::to_string(i) + R"j(","group":"group )j" +
            std::to_string(i % 50) + R"j(","pattern":"^(\\w+) tells you '(.*)' )j" + std::to_string(i) + R"j(","enabled":)j" +
            (i == 5000 && !enabled ? "false" : "true") + R"j(,"action":{"kind":"send","command":"say )j" + std::to_string(i) +
            R"j("}})j";
  }
  return R"({"sid":1,"triggers":)" + list + "]}";
}

// Only the reading of those arguments: range(0) 1 straight from the text, 0 through nlohmann's tree.
void BM_ReadTenThousandRules(benchmark::State& st) {
  const std::string text = ten_thousand_rules(true);
  const lib::detail::Keys<&lib::commands::set_triggers> keys = {"sid", "triggers"};
  // Left empty, so asking it for a channel would throw std::bad_function_call. The context keeps
  // its address, so it must live as long as the context.
  const std::function<shell::Channel(std::uint64_t)> channels;
  const lib::ArgContext context{"set_triggers", &channels};
  for (auto _ : st) {
    if (st.range(0)) {
      auto values = lib::detail::read_in_one_pass<&lib::commands::set_triggers>(text, keys);
      // A failed read ends the benchmark, so the time of an early exit can't pass for a fast read.
      // On success the values are also destroyed within the iteration, and freeing them is timed.
      if (!values) return st.SkipWithError("the one pass did not read");
      benchmark::DoNotOptimize(values);
    } else {
      auto values = lib::detail::read_from_tree<&lib::commands::set_triggers>(text, keys, context);
      if (!values) return st.SkipWithError("the tree did not read");
      benchmark::DoNotOptimize(values);
    }
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ReadTenThousandRules)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole set_triggers command when the player switches one rule of 10,000: the list read from JSON, the
// installed list lending its compiled patterns, and the swap. The goal is 20 ms.
void BM_SetTriggersOneOfTenThousand(benchmark::State& st) {
  // One state for the whole run: the list installed by one call is what the next call finds.
  auto state = std::make_shared<lib::ConnState>();
  const std::string on = ten_thousand_rules(true);
  const std::string off = ten_thousand_rules(false);
  std::size_t answered = 0;
  std::string first;
  shell::Call call;
  call.name = "set_triggers";
  call.args_json = on;
  // The first install is made by hand because its answer has to be seen, not just counted. The
  // text is cut to 200 characters to keep a failure message short.
  call.reply = shell::Reply(std::make_shared<shell::Reply::State>([&](bool ok, std::string text) {
    ++answered;
    first = (ok ? "ok " : "error ") + text.substr(0, 200);
  }));
  call.channel = [](std::uint64_t) { return shell::Channel{}; };
  lib::handle_command(state, std::move(call));
  // Anything but success with an empty array stops the run here, before timing starts.
  if (first != "ok []") return st.SkipWithError(("the first install answered " + first).c_str());
  bool flip = false;
  for (auto _ : st) {
    // The first timed call sends the off list, since on is already installed. From then on they
    // alternate, so each call changes rule 5000 and nothing else.
    flip = !flip;
    lib::handle_command(state, make_call("set_triggers", flip ? off : on, answered));
  }
  // The extra one is the untimed install: 20 iterations must give 21 answers. A missing or doubled
  // reply shows up here.
  if (answered != static_cast<std::size_t>(st.iterations()) + 1)
    st.SkipWithError(("answered " + std::to_string(answered) + " of " + std::to_string(st.iterations() + 1)).c_str());
}
BENCHMARK(BM_SetTriggersOneOfTenThousand)->Unit(benchmark::kMillisecond);

void BM_BatchJson(benchmark::State& st) {
  net::wire::Batch batch;
  for (int i = 0; i < 100; ++i) {
    model::Line line = model::Line::plain("You see a small, dusty room with exits north and east. ");
    line.spans.push_back(model::Span{"[42]", model::Style{model::IndexedColor{3}, model::DefaultColor{}, true}});
    batch.lines.push_back(line);
  }
  // Wrapped once, outside the loop, so that only the serialising is timed.
  const net::Wire event = batch;
  std::size_t bytes = 0;
  for (auto _ : st) {
    const std::string json = net::to_json(event);
    // Summed from the real output, so the rate is in bytes of JSON produced, not bytes of line
    // text.
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BatchJson);

}  // namespace
