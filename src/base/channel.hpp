#pragma once
// An unbounded many-to-one channel whose senders are counted: it closes once the last counted
// sender is gone. Weak handles do not count; they become a sender only for the moment they queue,
// so a loop can hand them to its own delayed tasks without keeping its channel open. Queuing
// never blocks; the receiver learns of new items and of the close through a wake callback, so any
// event loop can wait on it. Items queued before the close are all received first.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/replace.hpp"

namespace base {

namespace channel_detail {

template <class T>
struct Core {
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver = true;
  // Called with the lock held, from whichever thread queued or dropped the last sender.
  std::function<void()> wake;

  void notify() {
    if (wake) wake();
  }
};

}  // namespace channel_detail

template <class T>
class WeakSender;
template <class T>
class Receiver;
template <class T>
struct ChannelEnds;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) { retain(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    Sender copy(other);
    std::swap(core_, copy.core_);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    Sender gone(std::move(*this));
    core_ = std::move(other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the item. False when the receiver is gone: the item is dropped.
  bool send(T item) const {
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver) return false;
    core_->items.push_back(std::move(item));
    core_->notify();
    return true;
  }

  // Queues the item in the place of the first queued one `same` picks, or last when none is: a
  // producer whose items only state the latest value keeps at most one waiting. False when the
  // receiver is gone.
  template <class Same>
  bool send_replacing(T item, Same same) const {
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver) return false;
    replace_or_append(core_->items, std::move(item), same);
    core_->notify();
    return true;
  }

  // The receiver is still there to take items.
  bool open() const {
    std::lock_guard lock(core_->mutex);
    return core_->receiver;
  }

  WeakSender<T> weak() const { return WeakSender<T>(core_); }

 private:
  friend class WeakSender<T>;
  friend struct ChannelEnds<T>;
  // Takes a core whose count already includes this sender.
  explicit Sender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}

  void retain() {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void release() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) core_->notify();
  }

  std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T>
class WeakSender {
 public:
  WeakSender() = default;

  // A counted sender while the channel is open and its receiver is there; once the channel has
  // closed it stays closed.
  std::optional<Sender<T>> upgrade() const {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    if (core_->senders == 0 || !core_->receiver) return std::nullopt;
    ++core_->senders;
    return Sender<T>(core_);
  }

  // Queues through a sender held only for the call; false when closed or the receiver is gone.
  bool send(T item) const {
    auto sender = upgrade();
    return sender && sender->send(std::move(item));
  }

 private:
  friend class Sender<T>;
  friend class Receiver<T>;
  explicit WeakSender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T>
class Receiver {
 public:
  // No channel: to be replaced before use.
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // Senders see "receiver gone" from now on; what was queued is dropped.
  ~Receiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver = false;
    core_->items.clear();
    core_->wake = nullptr;
  }

  // The next item in queue order; Closed once the queue is empty and no counted sender is left;
  // none when there is nothing yet.
  std::optional<T> try_receive(bool& closed) {
    std::lock_guard lock(core_->mutex);
    closed = false;
    if (!core_->items.empty()) {
      T item = std::move(core_->items.front());
      core_->items.pop_front();
      return item;
    }
    closed = core_->senders == 0;
    return std::nullopt;
  }

  // Ready to be handled: an item is queued or the channel has closed.
  bool ready() {
    std::lock_guard lock(core_->mutex);
    return !core_->items.empty() || core_->senders == 0;
  }

  // Some counted sender is still there; items may be queued even once none is.
  bool has_senders() {
    std::lock_guard lock(core_->mutex);
    return core_->senders > 0;
  }

  // The callback runs on the queuing thread with the channel's lock held: it must only signal
  // (post to an event loop), never touch the channel. It is called at once when already ready.
  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(core_->mutex);
    core_->wake = std::move(wake);
    if (!core_->items.empty() || core_->senders == 0) core_->notify();
  }
  void clear_wake() {
    std::lock_guard lock(core_->mutex);
    core_->wake = nullptr;
  }

  // A weak handle on this channel, for tasks that must not keep it open.
  WeakSender<T> weak() const { return WeakSender<T>(core_); }

 private:
  friend struct ChannelEnds<T>;
  explicit Receiver(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T>
struct ChannelEnds {
  Sender<T> sender;
  Receiver<T> receiver;

  static ChannelEnds make() {
    auto core = std::make_shared<channel_detail::Core<T>>();
    core->senders = 1;
    return ChannelEnds{Sender<T>(core), Receiver<T>(core)};
  }
};

// A new open channel with one counted sender.
template <class T>
ChannelEnds<T> make_channel() {
  return ChannelEnds<T>::make();
}

}  // namespace base
