#pragma once
// Alias expansion: the first enabled alias that matches a command decides what is sent instead.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "trigger/effects.hpp"
#include "trigger/engine.hpp"

namespace trigger {

struct AliasLines {
  std::vector<Outbound> lines;  // possibly empty: the command is swallowed
  friend bool operator==(const AliasLines&, const AliasLines&) = default;
};
struct AliasScript {
  ScriptJob job;
  friend bool operator==(const AliasScript&, const AliasScript&) = default;
};
using AliasResult = std::variant<AliasLines, AliasScript>;

// Nothing when no enabled alias matches: the caller then sends the command as it is. What an
// alias produces is never expanded again, so aliases cannot loop.
std::optional<AliasResult> expand_alias(const CompiledList& aliases, std::string_view command);

}  // namespace trigger
