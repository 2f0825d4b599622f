#pragma once
// The key macro record: a key chord bound to an action.

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"
#include "trigger/record.hpp"

namespace macros {

struct Macro {
  std::string id;
  std::string name;
  std::string group;
  bool enabled = true;
  std::string key;  // the chord as the page reports it, such as "Ctrl+Shift+KeyA"; empty: unbound
  std::int32_t priority = 100;
  bool stop = false;
  double delay_min = 0;
  double delay_max = 0;
  trigger::Action action;
  // The plugin that supplied the macro; in memory only, never read or written.
  std::optional<std::string> owner;

  bool operator==(const Macro&) const = default;
};

}  // namespace macros

template <>
struct json::Codec<macros::Macro> {
  static base::Status read(Source& source, macros::Macro& out);
  static void write(Writer& writer, const macros::Macro& value);
};
