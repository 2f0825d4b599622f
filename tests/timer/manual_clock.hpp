#pragma once
// A clock that tests move by hand: waits fire on the test's own thread, in due order, when the
// test advances past them. Nothing sleeps.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "timer/clock.hpp"

namespace testing_support {

class ManualClock : public timer::Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

  std::chrono::system_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  std::unique_ptr<Wait> after(std::chrono::nanoseconds delay, std::function<void()> fired) override {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>(Entry{elapsed_ + delay, std::move(fired), false});
    pending_.push_back(entry);
    return std::make_unique<EntryWait>(entry, mutex_);
  }

  // Moves time on, firing every wait that falls due, earliest first, at its own due time.
  void advance(std::chrono::nanoseconds by) {
    const auto until = elapsed() + by;
    while (true) {
      std::shared_ptr<Entry> next;
      {
        std::lock_guard lock(mutex_);
        std::erase_if(pending_, [](const auto& e) { return e->cancelled; });
        auto it = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a->due < b->due; });
        if (it == pending_.end() || (*it)->due > until) break;
        next = *it;
        pending_.erase(it);
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(next->due - elapsed_);
        elapsed_ = next->due;
      }
      next->fired();
    }
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(until - elapsed_);
    elapsed_ = until;
  }

  // Steps the wall clock alone, as a user or NTP would; waits keep their elapsed time.
  void set_wall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    now_ = wall;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return std::count_if(pending_.begin(), pending_.end(), [](const auto& e) { return !e->cancelled; });
  }

  std::chrono::nanoseconds elapsed() {
    std::lock_guard lock(mutex_);
    return elapsed_;
  }

  // The delay of the earliest pending wait from now.
  std::chrono::nanoseconds next_wait() {
    std::lock_guard lock(mutex_);
    std::chrono::nanoseconds best = std::chrono::nanoseconds::max();
    for (const auto& e : pending_)
      if (!e->cancelled) best = std::min(best, e->due - elapsed_);
    return best;
  }

 private:
  struct Entry {
    std::chrono::nanoseconds due;
    std::function<void()> fired;
    bool cancelled;
  };
  class EntryWait : public Wait {
   public:
    EntryWait(std::shared_ptr<Entry> entry, std::mutex& mutex) : entry_(std::move(entry)), mutex_(mutex) {}
    void cancel() override {
      std::lock_guard lock(mutex_);
      entry_->cancelled = true;
    }

   private:
    std::shared_ptr<Entry> entry_;
    std::mutex& mutex_;
  };

  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::nanoseconds elapsed_{0};
  std::vector<std::shared_ptr<Entry>> pending_;
};

}  // namespace testing_support
