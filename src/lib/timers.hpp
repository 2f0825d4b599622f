#pragma once
// Running a session's timers: one task each on the shared runtime, their command lines encoded
// once per start and again after the session's character set changed, a fired one-shot timer
// retired in the stored world.

#include <string_view>
#include <vector>

#include "lib/state.hpp"
#include "net/outgoing.hpp"
#include "timer/record.hpp"

namespace lib {

// Stops every timer task of the session, then starts one for each timer that can run, each
// holding its own sender of the channel.
void respawn_timers(ConnState& state, Session& session, const std::vector<timer::Timer>& timers,
                    net::OutgoingSender sender);

// Stops every timer task of the session; their senders go at once.
void abort_timers(Session& session);

}  // namespace lib
