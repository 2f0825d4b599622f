#include "lib/timer_clock.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include "logs/log.hpp"

namespace lib {
namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, Strand>;

// One wait on the runtime. It lives as long as its handler, so a cancel finds nothing once the
// handler has run or the pool has gone; a cancel that comes once the handler has begun is moot.
struct Pending {
  Pending(Strand strand, std::chrono::nanoseconds delay) : timer(std::move(strand), delay) {}
  Timer timer;
  std::atomic<bool> began{false};
};

// A cancel must reach a timer on its own strand, so it never races the completion. The cancels
// that come together (a stop of every timer of a session) travel as one job to the runtime,
// which hands each to its strand there: the caller wakes one worker, not one per timer.
class Cancels : public std::enable_shared_from_this<Cancels> {
 public:
  void add(const std::shared_ptr<Pending>& pending) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(pending);
      if (scheduled_) return;
      scheduled_ = true;
    }
    asio::post(pending->timer.get_executor().get_inner_executor(), [self = shared_from_this()] { self->run(); });
  }

 private:
  void run() {
    std::vector<std::weak_ptr<Pending>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
      scheduled_ = false;
    }
    for (const auto& weak : batch)
      if (auto pending = weak.lock())
        asio::post(pending->timer.get_executor(), [weak] {
          if (auto p = weak.lock()) p->timer.cancel();
        });
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Pending>> pending_;
  bool scheduled_ = false;
};

class StrandWait final : public timer::Clock::Wait {
 public:
  StrandWait(std::weak_ptr<Pending> pending, std::shared_ptr<Cancels> cancels)
      : pending_(std::move(pending)), cancels_(std::move(cancels)) {}
  ~StrandWait() override { cancel(); }
  void cancel() override {
    if (auto pending = pending_.lock(); pending && !pending->began) cancels_->add(pending);
    pending_.reset();
  }

 private:
  std::weak_ptr<Pending> pending_;
  std::shared_ptr<Cancels> cancels_;
};

class RuntimeClock final : public timer::Clock {
 public:
  explicit RuntimeClock(Runtime& runtime) : runtime_(runtime) {}

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  std::unique_ptr<Wait> after(std::chrono::nanoseconds delay, std::function<void()> fired) override {
    auto pending = std::make_shared<Pending>(asio::make_strand(runtime_.pool()), delay);
    std::weak_ptr<Pending> weak = pending;
    pending->timer.async_wait([pending, fired = std::move(fired)](const asio::error_code& ec) noexcept {
      if (ec) return;
      pending->began = true;
      try {
        fired();
      } catch (const std::exception& e) {
        logs::report_panic("timer", e.what());
      } catch (...) {
        logs::report_panic("timer", "unknown exception");
      }
    });
    return std::make_unique<StrandWait>(std::move(weak), cancels_);
  }

 private:
  Runtime& runtime_;
  std::shared_ptr<Cancels> cancels_ = std::make_shared<Cancels>();
};

}  // namespace

std::shared_ptr<timer::Clock> runtime_clock(Runtime& runtime) { return std::make_shared<RuntimeClock>(runtime); }

}  // namespace lib
