#pragma once
// Which macros a key chord fires, in firing order.

#include <cstddef>
#include <string_view>
#include <vector>

#include "macros/record.hpp"

namespace macros {

// Chords longer than this never match: the page's chords are far shorter.
constexpr std::size_t max_key_bytes = 64;

// The enabled macros bound to exactly this chord (byte for byte), by priority and then list
// position, up to and including the first that stops the rest.
std::vector<const Macro*> matching(const std::vector<Macro>& list, std::string_view key);

}  // namespace macros
