#include "lib/runtime.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "logs/log.hpp"

namespace lib {

namespace {
std::size_t default_threads() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t threads)
    : pool_(std::make_unique<asio::thread_pool>(threads ? threads : default_threads())) {}

Runtime::~Runtime() {
  pool_->stop();
  pool_->join();
}

void Runtime::spawn(std::string name, std::function<void()> task) {
  asio::post(*pool_, [name = std::move(name), task = std::move(task)]() noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      logs::report_panic(name, e.what());
    } catch (...) {
      logs::report_panic(name, "unknown exception");
    }
  });
}

asio::thread_pool& Runtime::pool() { return *pool_; }

}  // namespace lib
