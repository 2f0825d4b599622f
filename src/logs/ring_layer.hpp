#pragma once
// The pipeline's third consumer: turns each admitted event into a ring entry.

#include <memory>

#include "diag/ring.hpp"
#include "logs/event.hpp"

namespace diag {

// The cleaned message, the first fields (values of names outside the kept list masked) and
// the session id of the nearest enclosing span that carries one.
Entry collect(const logs::Event& event);

class Layer final : public logs::Layer {
 public:
  // A span field "sid" recorded as an unsigned integer marks the span as a session's.
  void on_new_span(logs::SpanRecord& span, std::span<const logs::Field> fields) override;
  void on_event(const logs::Event& event) override;
};

}  // namespace diag
