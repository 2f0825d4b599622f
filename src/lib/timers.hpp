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

// Switches a fired one-shot timer off in the stored world, or removes every timer of its id.
// A world that cannot be read is left alone, quietly.
void retire_timer(std::string_view world, std::string_view id, bool delete_after);

}  // namespace lib
