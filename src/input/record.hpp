#pragma once
// A world's typed-input settings: the command-stacking separator and the speedwalk prefix.

#include <string>

#include "json/codec.hpp"

namespace input {

struct InputCfg {
  std::string stack_char = ";";        // empty: no stacking
  std::string speedwalk_prefix = ".";  // empty: no speedwalks

  bool operator==(const InputCfg&) const = default;
};

}  // namespace input

template <>
struct json::Describe<input::InputCfg> {
  static constexpr std::string_view expecting = "struct InputCfg";
  static constexpr auto fields = std::tuple{
      json::field("stack_char", &input::InputCfg::stack_char),
      json::field("speedwalk_prefix", &input::InputCfg::speedwalk_prefix)};
};
