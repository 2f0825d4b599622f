#include "lib/timer_clock.hpp"

#include <exception>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include "logs/log.hpp"

namespace lib {
namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, Strand>;

// The timer lives as long as its handler; a cancel reaches it on its own strand, so it never
// races the completion, and finds nothing once the handler has run or the pool has gone.
class StrandWait final : public timer::Clock::Wait {
 public:
  explicit StrandWait(std::weak_ptr<Timer> timer) : timer_(std::move(timer)) {}
  ~StrandWait() override { cancel(); }
  void cancel() override {
    auto timer = timer_.lock();
    if (!timer) return;
    asio::post(timer->get_executor(), [weak = timer_] {
      if (auto t = weak.lock()) t->cancel();
    });
    timer_.reset();
  }

 private:
  std::weak_ptr<Timer> timer_;
};

class RuntimeClock final : public timer::Clock {
 public:
  explicit RuntimeClock(Runtime& runtime) : runtime_(runtime) {}

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  std::unique_ptr<Wait> after(std::chrono::nanoseconds delay, std::function<void()> fired) override {
    auto timer = std::make_shared<Timer>(asio::make_strand(runtime_.pool()), delay);
    std::weak_ptr<Timer> weak = timer;
    timer->async_wait([timer, fired = std::move(fired)](const asio::error_code& ec) noexcept {
      if (ec) return;
      try {
        fired();
      } catch (const std::exception& e) {
        logs::report_panic("timer", e.what());
      } catch (...) {
        logs::report_panic("timer", "unknown exception");
      }
    });
    return std::make_unique<StrandWait>(std::move(weak));
  }

 private:
  Runtime& runtime_;
};

}  // namespace

std::shared_ptr<timer::Clock> runtime_clock(Runtime& runtime) { return std::make_shared<RuntimeClock>(runtime); }

}  // namespace lib
