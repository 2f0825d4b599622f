#pragma once
// A compiled PCRE2 expression with the limits every rule runs under: a hostile line against a
// catastrophic pattern costs a bounded amount of work, and invalid UTF-8 never stops matching.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace trigger {

// Captures of one match as byte ranges into the searched text; a group that did not take part
// has `matched` false.
struct Capture {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool matched = false;
};

enum class Search { no_match, matched, aborted };

class Regex {
 public:
  struct Options {
    bool case_sensitive = false;
  };

  // Compiles with the engine's error text (and offset) as the failure.
  static base::Result<Regex> compile(std::string_view pattern, Options options);

  // Leftmost match anywhere in text. On `matched`, captures holds group 0 .. group_count()-1.
  // `aborted` when the backtracking or heap limit was reached or the engine failed; error then
  // holds the engine's text.
  Search search(std::string_view text, std::vector<Capture>& captures, std::string* error = nullptr) const;

  // Number of groups including group 0.
  std::size_t group_count() const;
  // Named groups by group number: (number, name), in group order.
  const std::vector<std::pair<std::size_t, std::string>>& named_groups() const;

  // The text with every metacharacter escaped, so it matches itself literally.
  static std::string escape(std::string_view text);

  struct Code;

 private:
  std::shared_ptr<const Code> code_;
};

// Bounds on one match attempt: enough for any sane rule, small enough that `(a+)+$` against a
// long line of a's gives up in about a millisecond.
constexpr unsigned match_limit = 100'000;
constexpr unsigned heap_limit_kib = 4 * 1024;

}  // namespace trigger
