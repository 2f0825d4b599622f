// The session loop over a real loopback socket: the game server sends a capture of coloured
// lines (the matching benchmark's lines, ~90 bytes each on the wire) and net::pump turns it into
// batch events for a channel that counts their lines, with 0, 100 and 1,000 triggers of the
// matching benchmark's shapes. The page's JSON is made as for a real tab.
//
//   LoopFlood    100,000 lines as fast as the server can write them: lines/s and allocations
//                per line on the loop's thread.
//   LoopLatency  the same lines in bursts of 50, 5 ms apart, well under the loop's capacity:
//                server write to emitted batch per line, median and p99. Lines that a
//                multi-line rule holds back wait for the next burst, as they would in play.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/pump.hpp"
#include "net/tcp_stream.hpp"
#include "support/game_server.hpp"
#include "trigger/engine.hpp"
#include "trigger/rule_shapes.hpp"

namespace {

// Only the loop's thread counts: the game server shares the process.
thread_local bool counting = false;
std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace game = testing_game;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The capture, cut into the server's writes.
std::vector<std::string> capture_writes(std::size_t lines, std::size_t per_write) {
  const auto source = bench_shapes::lines();
  std::vector<std::string> writes;
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    out += "\x1b[1;" + std::to_string(31 + i % 7) + "m" + source[i % source.size()].text() + "\x1b[0m\r\n";
    if ((i + 1) % per_write == 0 || i + 1 == lines) writes.push_back(std::exchange(out, {}));
  }
  return writes;
}

// Counts the lines of the batches the loop emits, and when each batch came.
class Counter {
 public:
  explicit Counter(std::size_t target) : target_(target) {}

  shell::Channel channel() {
    return shell::Channel(std::make_shared<shell::Channel::State>(
        [this](std::string json) { deliver(json); }, [] {}));
  }
  bool wait_done(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return done_changed_.wait_for(lock, bound, [&] { return done_.has_value(); });
  }
  Clock::time_point done() const { return *done_; }
  // (lines emitted so far, when), one per batch, in order.
  const std::vector<std::pair<std::size_t, Clock::time_point>>& batches() const { return batches_; }

 private:
  void deliver(std::string_view json) {
    const auto now = Clock::now();
    if (json.rfind(R"({"kind":"batch")", 0) != 0) return;
    // The pending line is written after the lines; count only the lines.
    const std::string_view lines = json.substr(0, json.rfind(R"(,"pending":)"));
    constexpr std::string_view mark = R"({"spans":)";
    for (auto at = lines.find(mark); at != std::string_view::npos; at = lines.find(mark, at + mark.size()))
      ++emitted_;
    batches_.emplace_back(emitted_, now);
    if (emitted_ >= target_ && !done_) {
      std::lock_guard lock(mutex_);
      done_ = now;
      done_changed_.notify_all();
    }
  }

  std::size_t target_;
  std::size_t emitted_ = 0;
  std::vector<std::pair<std::size_t, Clock::time_point>> batches_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  std::optional<Clock::time_point> done_;
};

struct Run {
  std::vector<Clock::time_point> writes;  // when each Send step began
  std::vector<std::pair<std::size_t, Clock::time_point>> batches;
  Clock::time_point done;
  std::size_t allocations = 0;
};

// One connection: the server plays `script`, the loop runs until `target` lines have been
// emitted, then the tab disconnects.
Run run_once(const game::Script& script, const std::vector<trigger::Trigger>& rules, std::size_t target) {
  Run run;
  std::mutex writes_mutex;
  game::Options options;
  options.scripts = {script};
  options.on_event = [&](const game::Event& e) {
    if (e.kind != game::Event::sending) return;
    const auto now = Clock::now();
    std::lock_guard lock(writes_mutex);
    run.writes.push_back(now);
  };

  auto triggers = std::make_shared<base::Locked<trigger::CompiledList>>("triggers", trigger::compile(rules));
  triggers->lock()->wait_for_prefilter();
  // Lines held back at the end of the capture wait for the 120 ms hold deadline, which says
  // nothing of the loop's speed.
  const std::size_t held = std::max<std::size_t>(triggers->lock()->max_window(), 1) - 1;
  Counter counter(target - held);

  auto ends = base::make_channel<net::Outgoing>();
  std::optional<net::OutgoingSender> sender(std::move(ends.sender));
  net::PumpInputs in;
  in.handle = ends.receiver.weak();
  in.outgoing = std::move(ends.receiver);
  in.host = "127.0.0.1";
  in.triggers = triggers;
  in.aliases = std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
  in.echo_off = std::make_shared<std::atomic<bool>>(false);
  in.charset = std::make_shared<net::Charset>();
  in.vars = std::make_shared<base::Locked<vars::Vars>>("vars");
  in.save_vars = [](std::vector<vars::Variable>) {};
  in.disable_rule = [](const std::string&) {};
  // The loop makes its Lua host as a session's does; no rule here runs code, so no database opens.
  in.out = std::make_shared<net::Out>(counter.channel());

  game::GameServer server(std::move(options));
  in.port = server.port();
  std::atomic<std::size_t> counted{0};
  std::thread loop([&] {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), in.port});
    const std::size_t before = allocations.load();
    counting = true;
    asio::co_spawn(io, net::pump(net::tcp_stream(std::move(socket)), in),
                   [&io](std::exception_ptr, net::PumpEnd) { io.stop(); });
    io.run();
    counting = false;
    counted = allocations.load() - before;
  });
  if (!counter.wait_done(120s)) std::abort();
  sender.reset();
  loop.join();
  std::lock_guard lock(writes_mutex);
  run.batches = counter.batches();
  run.done = counter.done();
  run.allocations = counted;
  return run;
}

std::size_t total_lines(const Run& run) { return run.batches.empty() ? 0 : run.batches.back().first; }

void LoopFlood(benchmark::State& state) {
  constexpr std::size_t lines = 100'000;
  const auto rules = bench_shapes::rules(static_cast<std::size_t>(state.range(0)));
  game::Script script;
  for (auto& bytes : capture_writes(lines, 100)) script.push_back(game::Send{std::move(bytes)});
  double emitted = 0, allocs = 0, seconds = 0;
  for (auto _ : state) {
    const Run run = run_once(script, rules, lines);
    const double elapsed = std::chrono::duration<double>(run.done - run.writes.front()).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    emitted += static_cast<double>(total_lines(run));
    allocs += static_cast<double>(run.allocations);
  }
  state.counters["lines_per_s"] = emitted / seconds;
  state.counters["allocs_per_line"] = allocs / emitted;
}
BENCHMARK(LoopFlood)->Arg(0)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void LoopLatency(benchmark::State& state) {
  constexpr std::size_t lines = 5'000, per_write = 50;
  const auto rules = bench_shapes::rules(static_cast<std::size_t>(state.range(0)));
  game::Script script;
  for (auto& bytes : capture_writes(lines, per_write)) {
    script.push_back(game::Send{std::move(bytes)});
    script.push_back(game::Pause{5ms});
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    const Run run = run_once(script, rules, lines);
    state.SetIterationTime(std::chrono::duration<double>(run.done - run.writes.front()).count());
    // Line i was written by Send step i / per_write and shown by the first batch that brought
    // the count past i.
    auto batch = run.batches.begin();
    for (std::size_t i = 0; i < total_lines(run); ++i) {
      while (batch->first <= i) ++batch;
      latencies.push_back(std::chrono::duration<double, std::micro>(batch->second - run.writes[i / per_write]).count());
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(LoopLatency)->Arg(0)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
