#pragma once
// One per-world variable as stored: a name and a text value, neither trimmed here.

#include <string>

#include "json/codec.hpp"

namespace vars {

struct Variable {
  std::string name;
  std::string value;

  bool operator==(const Variable&) const = default;
};

}  // namespace vars

template <>
struct json::Describe<vars::Variable> {
  static constexpr std::string_view expecting = "struct Variable";
  static constexpr auto fields = std::tuple{json::field("name", &vars::Variable::name),
                                            json::field("value", &vars::Variable::value)};
};
