#pragma once
// Where a connection's event texts go: the page's channel in the program, a recorder in tests.
// Any type with `void send(std::string json) const`, callable from any thread and keeping order,
// is one; the shell's channel is. A target may also say how many messages the page has not taken
// yet (`std::size_t unread() const`), so the loop can wait while the page is behind. The loop sees
// only this, never the shell.

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace net {

template <class T>
concept EventTarget = requires(const T& target, std::string json) { target.send(std::move(json)); };

// Copies share one target, released with the last copy: a channel that ends when its last
// holder lets go ends when the connection's last copy goes. A default EventChannel drops everything.
class EventChannel {
 public:
  EventChannel() = default;
  template <EventTarget Target>
    requires(!std::same_as<std::remove_cvref_t<Target>, EventChannel>)
  EventChannel(Target target)
      : target_(std::make_shared<const Held<Target>>(std::move(target))) {}

  void send(std::string json) const {
    if (target_) target_->send(std::move(json));
  }
  // Messages sent that the page has not taken yet; 0 for a target that does not count them.
  std::size_t unread() const { return target_ ? target_->unread() : 0; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void send(std::string json) const = 0;
    virtual std::size_t unread() const = 0;
  };
  template <class Target>
  struct Held final : Base {
    explicit Held(Target t) : target(std::move(t)) {}
    void send(std::string json) const override { target.send(std::move(json)); }
    std::size_t unread() const override {
      if constexpr (requires { { target.unread() } -> std::convertible_to<std::size_t>; }) {
        return target.unread();
      } else {
        return 0;
      }
    }
    Target target;
  };

  std::shared_ptr<const Base> target_;
};

}  // namespace net
