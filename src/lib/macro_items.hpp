#pragma once
// What the macros a chord fired put on the outgoing channel.

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "lib/dispatch.hpp"
#include "macros/record.hpp"
#include "seam/charset.hpp"
#include "trigger/engine.hpp"

namespace lib {

// The lines of a macro's or timer's send text: split at line feeds, a carriage return before one
// dropped, blank lines left out, the others kept exactly as written.
std::vector<std::string_view> command_lines(std::string_view text);

// Send lines go through the aliases once; only lines no alias changed wait the macro's own
// delay. The first command that cannot be encoded fails the whole firing with the encoder's
// text, so nothing of it is queued.
base::Result<DispatchList> macro_items(const std::vector<const macros::Macro*>& fired,
                                       const trigger::CompiledList& aliases, net::Encoding encoding);

}  // namespace lib
