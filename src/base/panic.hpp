#pragma once
// A panic is a broken invariant or a poisoned lock: an exception that ends only the command,
// thread or task that raised it, caught at every such entry and logged by the panic hook.

#include <stdexcept>
#include <string>

namespace base {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

}  // namespace base
