#include "lib/dispatch.hpp"

#include <utility>

namespace lib {

base::Status dispatch(Runtime& runtime, Session& session, DispatchList list) {
  std::optional<net::OutgoingSender> sender;
  {
    auto conn = session.conn.lock();
    sender = conn->sender;
  }
  if (!sender) return base::err(not_connected);
  // A receiver that is gone fails the call even when every item waits: nothing would ever
  // reach the game.
  if (!sender->open()) return base::err(not_connected);
  for (auto& entry : list) {
    if (!entry.delay) {
      if (!sender->send(std::move(entry.item))) return base::err(not_connected);
      continue;
    }
    runtime.after("delayed send", *entry.delay,
                  [held = *sender, item = std::move(entry.item)]() mutable { held.send(std::move(item)); });
  }
  return {};
}

}  // namespace lib
