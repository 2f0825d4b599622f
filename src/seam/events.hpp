#pragma once
// Where a connection's event texts go: the page's channel in the program, a recorder in tests.
// Any type with `void send(std::string json) const`, callable from any thread and keeping order,
// is one; the shell's channel is. The loop sees only this, never the shell.

#include <concepts>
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

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void send(std::string json) const = 0;
  };
  template <class Target>
  struct Held final : Base {
    explicit Held(Target t) : target(std::move(t)) {}
    void send(std::string json) const override { target.send(std::move(json)); }
    Target target;
  };

  std::shared_ptr<const Base> target_;
};

}  // namespace net
