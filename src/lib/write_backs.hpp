#pragma once
// What a running connection writes back into its stored world: its variables, a rule switched off
// after failing, a retired one-shot timer. Each write changes one part of the world under the
// world's lock, so it never undoes a page save or another write-back, and only while the stored
// world is still the one the session was started for: a world deleted or renamed meanwhile, or
// another made later under its name, takes nothing.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "profiles/world_ref.hpp"
#include "vars/changes.hpp"

namespace lib {

// Lays the session's changes onto the world's current variables. Done when nothing is left to
// write (saved, or the world is gone); a failed save is logged and answers the player's note,
// "Could not save the variables of {world}: {reason}. Brask will try again.".
base::Status save_vars(const profiles::WorldRef& world, const vars::Changes& changes);

// Switches the rule of this id off in the world's own lists.
void disable_rule(const profiles::WorldRef& world, const std::string& id);

// Switches a fired one-shot timer off in the stored world, or removes every timer of its id.
void retire_timer(const profiles::WorldRef& world, std::string_view id, bool delete_after);

}  // namespace lib
