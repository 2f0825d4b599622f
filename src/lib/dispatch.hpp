#pragma once
// Queuing on a session's outgoing channel, at once or after a delay, for every main-thread
// producer (typed lines, key macros, panel messages).

#include <chrono>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "lib/runtime.hpp"
#include "lib/state.hpp"
#include "net/outgoing.hpp"

namespace lib {

struct Dispatched {
  net::Outgoing item;
  std::optional<std::chrono::nanoseconds> delay;
};
using DispatchList = std::vector<Dispatched>;

inline constexpr const char* not_connected = "Not connected.";

// A rule's drawn delay as the dispatch list carries it.
inline std::optional<std::chrono::nanoseconds> dispatch_delay(const std::optional<trigger::Delay>& delay) {
  if (!delay) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*delay);
}

// The player's own input (a typed line, a key macro): the loop ends the game's unfinished line
// before it handles each of these items.
inline DispatchList from_player(DispatchList list) {
  for (auto& entry : list) entry.item.source = net::Source::player;
  return list;
}

// Items without delay are queued in list order; each delayed one waits on the runtime, counted
// from now, holding its own sender so the connection stays up until it has been queued. Fails
// "Not connected." with no connection or once the channel turns out closed (the rest is then
// dropped; what was queued or started stays).
base::Status dispatch(Runtime& runtime, Session& session, DispatchList list);

}  // namespace lib
