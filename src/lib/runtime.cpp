/*
 * Runs named tasks on a thread pool, at once or after a delay, and logs what they throw under
 * their name.
 */
#include "lib/runtime.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "logs/log.hpp"

namespace lib {

namespace {
// The hardware count may be 0 when unknown; the lower bound still gives two threads.
std::size_t default_threads() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t threads)
    : pool_(std::make_unique<asio::thread_pool>(threads ? threads : default_threads())) {}

// Stopping comes first because joining alone would wait for queued tasks and pending delays. A
// task already running is still waited for.
Runtime::~Runtime() {
  pool_->stop();
  pool_->join();
}

namespace {
void run_guarded(const std::string& name, const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    logs::report_panic(name, e.what());
  } catch (...) {
    logs::report_panic(name, "unknown exception");
  }
}
}  // namespace

void Runtime::spawn(std::string name, std::function<void()> task) {
  asio::post(*pool_, [name = std::move(name), task = std::move(task)]() noexcept { run_guarded(name, task); });
}

// Even a zero delay runs the task on a pool thread, not inside this call.
void Runtime::after(std::string name, std::chrono::nanoseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(*pool_, delay);
  // The handler keeps the timer alive; a pool that stops destroys both unrun.
  timer->async_wait([timer, name = std::move(name), task = std::move(task)](const asio::error_code& ec) noexcept {
    if (!ec) run_guarded(name, task);
  });
}

asio::thread_pool& Runtime::pool() { return *pool_; }

}  // namespace lib
