/*
 * Sets up and tears down the process state, and finds or creates a tab's Session on demand.
 */
#include "lib/state.hpp"

#include "lib/lifecycle.hpp"

namespace lib {

ConnState::ConnState()
    : connections(std::make_shared<Connections>()), connection_limits(std::make_unique<ConnectionLimits>()) {}

ConnState::~ConnState() { shut_down(*this); }

std::shared_ptr<Session> session(ConnState& state, SessionId sid) {
  auto sessions = state.sessions.lock();
  // Indexing inserts a null pointer for a new id; filling it under the same lock gives
  // simultaneous first callers one Session.
  auto& slot = (*sessions)[sid];
  if (!slot) slot = std::make_shared<Session>();
  return slot;
}

}  // namespace lib
