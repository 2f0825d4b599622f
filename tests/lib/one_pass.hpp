#pragma once
// Both ways the bridge reads a command's arguments, side by side: straight from the text in one
// pass, and from the tree nlohmann parses. Wherever the one pass reads, the tree must read the
// same values.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace testing_one_pass {

enum class Agreement { one_pass_read, left_to_tree, differ };

struct Compared {
  Agreement agreement = Agreement::differ;
  // The tree's message, or empty when it read every argument.
  std::string tree_error;
};

template <auto Fn>
Compared compare(std::string_view command, std::string_view text) {
  const lib::Command* entry = lib::find_command(command);
  lib::detail::Keys<Fn> keys{};
  if (!entry || entry->args.size() != keys.size()) return {};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = entry->args[i].key;
  const std::function<shell::Channel(std::uint64_t)> channels = [](std::uint64_t) { return shell::Channel{}; };
  const lib::ArgContext context{entry->name, &channels};
  const auto fast = lib::detail::read_in_one_pass<Fn>(text, keys);
  const auto tree = lib::detail::read_from_tree<Fn>(text, keys, context);
  Compared out;
  out.tree_error = tree ? std::string() : tree.error();
  if (!fast)
    out.agreement = Agreement::left_to_tree;
  else if (tree && *fast == *tree)
    out.agreement = Agreement::one_pass_read;
  return out;
}

}  // namespace testing_one_pass
