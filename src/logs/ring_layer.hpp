#pragma once
// The pipeline's third consumer: turns each admitted event into an entry of the diagnostics
// ring. It lives with the pipeline so that the ring knows nothing of events.

#include <memory>

#include "diag/ring.hpp"
#include "logs/event.hpp"

namespace logs {

// The cleaned message, the first fields (values of names outside the kept list masked) and
// the session id of the nearest enclosing span that carries one.
diag::Entry ring_entry(const Event& event);

class RingLayer final : public Layer {
 public:
  // A span field "sid" recorded as an unsigned integer marks the span as a session's.
  void on_new_span(SpanRecord& span, std::span<const Field> fields) override;
  void on_event(const Event& event) override;
};

}  // namespace logs
