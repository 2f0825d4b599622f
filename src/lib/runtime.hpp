#pragma once
// The shared multi-threaded runtime: a pool of worker threads for the asynchronous commands,
// timers and delayed sends. Asio stays out of this header (one Asio unit costs seconds to build);
// code that needs the executor itself includes lib/runtime_asio.hpp.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class thread_pool;
}

namespace lib {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 0);  // 0: one per processor, at least two
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops taking work and waits for the running tasks; queued tasks are dropped unrun.
  ~Runtime();

  // Runs the task on a worker. A panic or other exception ends only this task; it is reported
  // as a panic of `name`.
  void spawn(std::string name, std::function<void()> task);
  // Runs the task on a worker once the delay has passed. Nothing cancels it; a task still
  // waiting when the runtime goes is dropped unrun.
  void after(std::string name, std::chrono::nanoseconds delay, std::function<void()> task);

  asio::thread_pool& pool();

 private:
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace lib
