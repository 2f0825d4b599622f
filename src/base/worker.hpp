#pragma once
// A thread of our own that is always asked to stop before it is waited for: when its owner goes
// (std::jthread's order), or sooner, with a bound on the wait, before something the thread uses
// (a world's files) may move. The body takes the stop token and returns once it is set.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace base {

class Worker {
 public:
  Worker() = default;
  template <class Body>
  explicit Worker(Body body) : end_(std::make_shared<End>()) {
    thread_ = std::jthread([end = end_, body = std::move(body)](std::stop_token stop) mutable {
      struct Mark {  // also when the body leaves by an exception
        End& end;
        ~Mark() {
          std::lock_guard lock(end.mutex);
          end.ended = true;
          end.changed.notify_all();
        }
      } mark{*end};
      body(std::move(stop));
    });
  }
  Worker(Worker&&) noexcept = default;
  // Stops and joins the thread held before.
  Worker& operator=(Worker&&) noexcept = default;
  // Asks the thread to stop, then joins it.
  ~Worker() = default;

  bool running() const { return thread_.joinable(); }
  void request_stop() { thread_.request_stop(); }
  std::stop_token stop_token() const { return thread_.get_stop_token(); }
  // Whether the body has returned (its thread has nothing left to do but end).
  bool ended() const {
    if (!end_) return true;
    std::lock_guard lock(end_->mutex);
    return end_->ended;
  }
  // Waits up to `bound` for the body to return; true once it has. It is then joined at once by
  // `join`, or by the destructor.
  template <class Rep, class Period>
  bool wait_for_end(std::chrono::duration<Rep, Period> bound) const {
    if (!end_) return true;
    std::unique_lock lock(end_->mutex);
    return end_->changed.wait_for(lock, bound, [&] { return end_->ended; });
  }
  // Asks the thread to stop and waits up to `bound` for it; true once it has ended and is joined.
  template <class Rep, class Period>
  bool stop_and_join(std::chrono::duration<Rep, Period> bound) {
    request_stop();
    if (!wait_for_end(bound)) return false;
    join();
    return true;
  }
  // Waits, without bound, for a thread that was asked to stop or ends by itself.
  void join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  struct End {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
  };
  std::shared_ptr<End> end_;
  std::jthread thread_;  // last: stopped and joined before `end_` goes
};

}  // namespace base
