/*
 * A function returns either a plain value or `err(...)`, and both convert implicitly to its
 * Result. The caller tests the Result before reading either side. The general template keeps a
 * variant whose index says which side is held, and reading the other side throws
 * std::bad_variant_access. The void form keeps only a flag beside an error that is empty on
 * success.
 */
#pragma once
// Errors as values: a Result holds either the value or the error (a message for the user by default).

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& error) {
  return {std::forward<E>(error)};
}
// A string literal fits the template equally well; the non-template wins the tie, so the error
// owns a std::string rather than a pointer.
inline Err<std::string> err(const char* error) { return {std::string(error)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Built by index, not by type, so that T and E may be the same, as in Result<std::string>.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  // A temporary Result dereferenced with `*` lands here and is copied; `std::move(r).value()`
  // moves.
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(v_); }
  E&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> e) : failed_(true), error_(std::move(e.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }
  E&& take_error() { return std::move(error_); }

 private:
  bool failed_ = false;
  E error_{};
};

using Status = Result<void>;

}  // namespace base
