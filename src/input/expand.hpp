#pragma once
// Typed-line expansion: a speedwalk becomes one command per step, any other line is split at the
// stacking separator; while the server echoes (a password prompt) the line is taken raw.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "input/record.hpp"

namespace input {

struct Raw {
  std::string text;
  friend bool operator==(const Raw&, const Raw&) = default;
};
struct Lines {
  std::vector<std::string> commands;
  friend bool operator==(const Lines&, const Lines&) = default;
};
struct Refused {
  std::string message;
  friend bool operator==(const Refused&, const Refused&) = default;
};
using TypedLine = std::variant<Raw, Lines, Refused>;

TypedLine expand_typed(std::string_view text, bool echo_off, const InputCfg& cfg, std::uint32_t stack_cap,
                       std::uint32_t speedwalk_cap);

}  // namespace input
