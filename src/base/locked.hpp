#pragma once
// A value behind a named mutex. A holder that leaves by an exception poisons the lock; the next
// lock() then panics with "<name> poisoned", so a half-changed value is never seen as sound. In
// test and debug builds the order of named locks is checked as they are taken (lock_order.hpp).

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/lock_order.hpp"
#include "base/panic.hpp"

namespace base {

template <class T>
class Locked;

template <class T>
class Guard {
 public:
  Guard(Guard&&) = delete;
  Guard& operator=(Guard&&) = delete;
  ~Guard() {
    if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_.store(true);
    lock_order::released(owner_.name_);
  }

  T& operator*() { return owner_.value_; }
  T* operator->() { return &owner_.value_; }

 private:
  friend class Locked<T>;
  Guard(Locked<T>& owner, std::unique_lock<std::mutex> lock)
      : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

  Locked<T>& owner_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

template <class T>
class Locked {
 public:
  explicit Locked(const char* name, T value = T{}) : name_(name), value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Panics with "<name> poisoned" when an earlier holder left by an exception.
  Guard<T> lock() {
    lock_order::taking(name_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load()) {
      lock.unlock();
      lock_order::released(name_);
      panic(std::string(name_) + " poisoned");
    }
    return Guard<T>(*this, std::move(lock));
  }

  const char* name() const { return name_; }
  bool poisoned() const { return poisoned_.load(); }

 private:
  friend class Guard<T>;
  const char* name_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace base
