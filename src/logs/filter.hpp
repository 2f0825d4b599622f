#pragma once
// Which events the pipeline admits: comma-separated directives, each "target=level" (events
// whose target begins with target, at that level or a more severe one) or a bare level for
// every target. The longest matching target wins; an event that no directive matches is not
// admitted, so "brask=info" keeps libraries quiet. Level words: trace, debug, info, warn,
// error, off (any case).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/event.hpp"

namespace logs {

std::optional<Level> parse_level(std::string_view word, bool& off);

class Filter {
 public:
  // Nothing when the text is not a filter (an empty text included).
  static std::optional<Filter> parse(std::string_view text);

  bool admits(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;          // empty: every target
    std::optional<Level> level;  // nothing: off
  };
  std::vector<Directive> directives_;  // longest target first
};

}  // namespace logs
