// A session's timers on the shared runtime: starting and stopping 1,000 of them, how late they
// wake, what a sleeping one costs, and how long the loop stalls while it saves the variables of a
// large world. The timers queue into a real outgoing channel that a thread drains.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "datadir/paths.hpp"
#include "lib/state.hpp"
#include "lib/timer_clock.hpp"
#include "lib/timers.hpp"
#include "lib/write_backs.hpp"
#include "profiles/worlds.hpp"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

std::vector<timer::Timer> timers(int count, double secs, const std::string& command) {
  std::vector<timer::Timer> list;
  for (int i = 0; i < count; ++i) {
    timer::Timer t;
    t.id = "tm" + std::to_string(i);
    t.name = "Timer " + std::to_string(i);
    t.interval_secs = secs;
    t.command = command;
    list.push_back(std::move(t));
  }
  return list;
}

// A connected session whose channel a thread drains, as the session loop would.
class Drained {
 public:
  Drained() {
    session = lib::session(state, 1);
    auto ends = base::make_channel<net::Outgoing>();
    sender.emplace(ends.sender);
    session->conn.lock()->sender = std::move(ends.sender);
    receiver.emplace(std::move(ends.receiver));
    receiver->set_wake([this] {
      woken_ = true;
      wake_.notify_one();
    });
    drain_ = std::thread([this] {
      bool closed = false;
      while (!closed) {
        while (receiver->try_receive(closed)) ++received;
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, 50ms, [&] { return woken_.exchange(false) || stop_; });
        if (stop_) return;
      }
    });
  }
  ~Drained() {
    lib::abort_timers(*session);
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    drain_.join();
    receiver->clear_wake();
  }

  lib::ConnState state;
  std::shared_ptr<lib::Session> session;
  std::optional<net::OutgoingSender> sender;
  std::optional<net::OutgoingReceiver> receiver;
  std::atomic<std::size_t> received{0};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> woken_{false};
  bool stop_ = false;
  std::thread drain_;
};

void RespawnTimers(benchmark::State& state) {
  Drained d;
  const auto list = timers(1'000, 30, "save\nscore\nlook");
  for (auto _ : state) {
    const auto started = Steady::now();
    lib::respawn_timers(d.state, *d.session, list, *d.sender);
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - started).count());
    lib::abort_timers(*d.session);
  }
  state.counters["timers"] = 1'000;
}
BENCHMARK(RespawnTimers)->UseManualTime()->Unit(benchmark::kMillisecond);

void AbortTimers(benchmark::State& state) {
  Drained d;
  const auto list = timers(1'000, 30, "save\nscore\nlook");
  for (auto _ : state) {
    lib::respawn_timers(d.state, *d.session, list, *d.sender);
    const auto started = Steady::now();
    lib::abort_timers(*d.session);
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - started).count());
  }
  state.counters["timers"] = 1'000;
}
BENCHMARK(AbortTimers)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's clock with a note of how late each wait's callback starts. The notes outlive
// the clock, since a cancelled wait's callback may still be on its way.
class LatenessClock final : public timer::Clock {
 public:
  explicit LatenessClock(std::shared_ptr<timer::Clock> inner) : inner_(std::move(inner)) {}
  std::chrono::system_clock::time_point now() override { return inner_->now(); }
  std::unique_ptr<Wait> after(std::chrono::nanoseconds delay, std::function<void()> fired) override {
    const auto due = Steady::now() + delay;
    return inner_->after(delay, [notes = notes_, due, fired = std::move(fired)] {
      const double late = std::chrono::duration<double, std::milli>(Steady::now() - due).count();
      {
        std::lock_guard lock(notes->mutex);
        notes->late.push_back(late);
      }
      fired();
    });
  }
  std::vector<double> late() {
    std::lock_guard lock(notes_->mutex);
    return notes_->late;
  }

 private:
  struct Notes {
    std::mutex mutex;
    std::vector<double> late;
  };
  std::shared_ptr<timer::Clock> inner_;
  std::shared_ptr<Notes> notes_ = std::make_shared<Notes>();
};

std::size_t threads_of_process() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
    if (key == "Threads:") {
      std::size_t n = 0;
      status >> n;
      return n;
    }
  return 0;
}

// The wakes' lateness in milliseconds as counters; false when nothing woke.
bool report_lateness(benchmark::State& state, std::vector<double> late) {
  if (late.empty()) {
    state.SkipWithError("no timer fired");
    return false;
  }
  std::sort(late.begin(), late.end());
  const auto at = [&](double q) { return late[static_cast<std::size_t>(q * static_cast<double>(late.size() - 1))]; };
  state.counters["wakes"] = static_cast<double>(late.size());
  state.counters["late_median_ms"] = at(0.5);
  state.counters["late_p99_ms"] = at(0.99);
  state.counters["late_max_ms"] = late.back();
  return true;
}

// 1,000 timers every 0.2 s for 10 s: about 50,000 wakes.
void TimerLateness(benchmark::State& state) {
  for (auto _ : state) {
    Drained d;
    auto clock = std::make_shared<LatenessClock>(lib::runtime_clock(d.state.runtime));
    d.state.timer_clock = clock;
    const std::size_t before = threads_of_process();
    lib::respawn_timers(d.state, *d.session, timers(1'000, 0.2, "look"), *d.sender);
    std::this_thread::sleep_for(5s);
    const std::size_t during = threads_of_process();
    std::this_thread::sleep_for(5s);
    lib::abort_timers(*d.session);
    if (!report_lateness(state, clock->late())) return;
    state.counters["received"] = static_cast<double>(d.received.load());
    state.counters["threads_before"] = static_cast<double>(before);
    state.counters["threads_during"] = static_cast<double>(during);
  }
}
BENCHMARK(TimerLateness)->Iterations(1)->Unit(benchmark::kSecond);

// The floor under the figure above: bare Asio timers on a pool of the same size, re-armed in
// their handlers, with none of the tasks, strands or channel.
void BareAsioTimerLateness(benchmark::State& state) {
  for (auto _ : state) {
    lib::Runtime runtime;
    struct Bare {
      explicit Bare(asio::thread_pool& pool) : timer(pool) {}
      asio::steady_timer timer;
      Steady::time_point due;
    };
    std::mutex mutex;
    std::vector<double> late;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Bare>> bare;
    std::function<void(Bare&)> arm = [&](Bare& b) {
      b.due = Steady::now() + 200ms;
      b.timer.expires_at(b.due);
      b.timer.async_wait([&, p = &b](const asio::error_code& ec) {
        if (ec || stop) return;
        const double ms = std::chrono::duration<double, std::milli>(Steady::now() - p->due).count();
        {
          std::lock_guard lock(mutex);
          late.push_back(ms);
        }
        arm(*p);
      });
    };
    for (int i = 0; i < 1'000; ++i) {
      bare.push_back(std::make_unique<Bare>(runtime.pool()));
      arm(*bare.back());
    }
    std::this_thread::sleep_for(10s);
    stop = true;
    runtime.stop();
    std::lock_guard lock(mutex);
    report_lateness(state, late);
  }
}
BENCHMARK(BareAsioTimerLateness)->Iterations(1)->Unit(benchmark::kSecond);

// Heap bytes held per sleeping timer: the task, its copy of the record, the prepared lines and
// the wait on the runtime.
void SleepingTimerMemory(benchmark::State& state) {
  Drained d;
  const int lines = static_cast<int>(state.range(0));
  std::string command;
  for (int i = 0; i < lines; ++i) command += "say line " + std::to_string(i) + "\n";
  const auto list = timers(10'000, 30, command);
  double per_timer = 0;
  for (auto _ : state) {
    const auto before = ::mallinfo2().uordblks;
    lib::respawn_timers(d.state, *d.session, list, *d.sender);
    const auto after = ::mallinfo2().uordblks;
    per_timer = (static_cast<double>(after) - static_cast<double>(before)) / 10'000.0;
    lib::abort_timers(*d.session);
    // The cancelled waits let go of their memory on the runtime's threads.
    std::this_thread::sleep_for(500ms);
  }
  state.counters["bytes_per_timer"] = per_timer;
}
BENCHMARK(SleepingTimerMemory)->Arg(1)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond);

// The loop saves its variables on its own thread, so this is how long it reads nothing.
void VariableSaveOfALargeWorld(benchmark::State& state) {
  bench_worlds::large();
  std::vector<vars::Variable> list;
  for (int i = 0; i < 100; ++i) list.push_back({"v" + std::to_string(i), std::string(40, 'x')});
  int n = 0;
  for (auto _ : state) {
    list[0].value = std::to_string(++n);
    lib::save_vars("Large", list);
  }
  auto saved = profiles::get("Large");
  if (!saved || saved->variables.empty() || saved->variables[0].value != std::to_string(n))
    state.SkipWithError("the variables were not saved");
  state.counters["file_bytes"] = static_cast<double>(
      std::filesystem::file_size(*datadir::ensure_dirs() / "Profiles" / "Large.json"));
}
BENCHMARK(VariableSaveOfALargeWorld)->Unit(benchmark::kMillisecond);

}  // namespace
