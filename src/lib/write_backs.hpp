#pragma once
// What a running connection writes back into its stored world. Each write changes one part of
// the world under the world's lock, so it never undoes a page save or another write-back.

#include <string_view>
#include <vector>

#include "vars/record.hpp"

namespace lib {

// Replaces the world's variables by the session's. A world that cannot be read (deleted
// meanwhile) takes nothing and says nothing; a failed save is logged.
void save_vars(std::string_view world, std::vector<vars::Variable> list);

}  // namespace lib
