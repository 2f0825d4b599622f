#pragma once
// The queue between the logging threads and the file writer. Bounded so that a flood of log
// lines cannot eat memory; a line that finds it full is the one dropped, so what reaches the
// file is always a prefix-in-order of what was logged, never a file with a hole in its past.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace logs {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  // Never waits. False, and the item is dropped, when the queue is full or closed.
  bool try_push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
      ++pushed_;
    }
    changed_.notify_all();
    return true;
  }

  // Waits for an item; nothing once the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Called by the consumer after it has dealt with a popped item.
  void mark_done() {
    {
      std::lock_guard lock(mutex_);
      ++done_;
    }
    changed_.notify_all();
  }

  // Waits until every item pushed before this call has been dealt with.
  void wait_drained() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = pushed_;
    changed_.wait(lock, [&] { return done_ >= target || (closed_ && items_.empty()); });
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  std::uint64_t pushed_ = 0;
  std::uint64_t done_ = 0;
  bool closed_ = false;
};

}  // namespace logs
