#pragma once
// The live variables of one session: what scripts read and set, what the page replaces whole,
// and what the session loop writes back into the world when they have changed.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "vars/record.hpp"

namespace vars {

// Limits for changes made one at a time; a list installed whole is taken as it is.
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_value_bytes = 65536;
constexpr std::size_t max_count = 500;

class Vars {
 public:
  Vars() = default;

  // Names trimmed, blank names dropped, the later of two equal names wins. Not dirty.
  static Vars from(const std::vector<Variable>& list);

  // Sets a variable, or removes it when no value is given. Fails with the user's message and
  // leaves the store unchanged.
  base::Result<void> set(std::string_view name, std::optional<std::string_view> value);

  // The value under the trimmed name.
  std::optional<std::string> find(std::string_view name) const;

  // Every variable in byte order of the names.
  std::vector<Variable> snapshot() const;

  std::size_t size() const { return map_.size(); }

  // Set by a change that must reach the world; cleared by the loop that saves it.
  bool dirty = false;

 private:
  std::map<std::string, std::string, std::less<>> map_;
};

}  // namespace vars
