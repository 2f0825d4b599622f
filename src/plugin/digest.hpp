#pragma once
// What a plugin's code can do and a fingerprint of it, both computed from its rules and Lua text
// and never taken from the manifest.

#include <string>
#include <string_view>
#include <vector>

#include "plugin/capability.hpp"
#include "plugin/rules.hpp"

namespace plugin {

// The code the rules carry, in order: code actions of triggers, then aliases, then macros, then
// the commands of code timers. Disabled rules count too.
std::vector<std::string_view> rule_sources(const Rules& rules);

// The capabilities whose Lua API names occur in the text as whole words, in the order send,
// echo, storage, gmcp, mssp, diagnostics.
std::vector<Capability> derive_caps(std::string_view lua);

// 12 lower-case hexadecimal digits: the first 6 bytes of SHA-256 over the rules' compact JSON,
// one zero byte and the Lua text.
std::string digest(const Rules& rules, std::string_view lua);

}  // namespace plugin
