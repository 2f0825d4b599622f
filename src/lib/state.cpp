#include "lib/state.hpp"

namespace lib {

std::shared_ptr<Session> session(ConnState& state, SessionId sid) {
  auto sessions = state.sessions.lock();
  auto& slot = (*sessions)[sid];
  if (!slot) slot = std::make_shared<Session>();
  return slot;
}

}  // namespace lib
