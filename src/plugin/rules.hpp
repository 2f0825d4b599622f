#pragma once
// The rules a plugin brings into a world; the same bundle holds a world's edits of a plugin's
// items and the merged rules of a session's plugins.

#include <vector>

#include "json/codec.hpp"
#include "macros/record.hpp"
#include "panes/record.hpp"
#include "timer/record.hpp"
#include "trigger/record.hpp"
#include "vars/record.hpp"

namespace plugin {

struct Rules {
  std::vector<trigger::Trigger> triggers;
  std::vector<trigger::Trigger> aliases;
  std::vector<timer::Timer> timers;
  std::vector<macros::Macro> macros;
  std::vector<vars::Variable> variables;
  std::vector<panes::Pane> panes;

  bool is_empty() const {
    return triggers.empty() && aliases.empty() && timers.empty() && macros.empty() &&
           variables.empty() && panes.empty();
  }
  bool operator==(const Rules&) const = default;
};

}  // namespace plugin

template <>
struct json::Codec<plugin::Rules> {
  static base::Status read(Source& source, plugin::Rules& out);
  static void write(Writer& writer, const plugin::Rules& value);
};
