#pragma once
// A many-pattern prefilter: from each rule's pattern it takes literals that any match must
// contain, and one scan of a line tells which rules can match at all. Only those go through the
// regular-expression engine, so the cost of a line grows with the rules that could fire, not with
// the size of the rule set. It never rules out a rule that could match: anything it cannot
// reason about is always run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trigger {

// What any match of a pattern contains: at least one of `any_of` (folded to lower case), or
// nothing known when `always`.
struct Requirement {
  bool always = true;
  std::vector<std::string> any_of;
};

Requirement required_literals(std::string_view pattern, bool plain);

// Lower-cases ASCII and folds the two non-ASCII characters that match an ASCII letter without
// regard to case (KELVIN SIGN, LONG S), so literals can be sought case-insensitively.
void fold_for_scan(std::string_view text, std::string& out);

class Prefilter {
 public:
  Prefilter() = default;
  // requirements[i] belongs to rule id ids[i]; ids are ascending.
  Prefilter(const std::vector<Requirement>& requirements, const std::vector<std::uint32_t>& ids);

  // Sets `out` to the ids (ascending) of the rules that can match the folded text.
  void candidates(std::string_view folded, std::vector<std::uint32_t>& out) const;

  std::size_t states() const { return outputs_.size(); }

 private:
  std::vector<std::uint32_t> always_;
  std::uint8_t classes_[256] = {};
  std::uint32_t class_count_ = 1;
  std::vector<std::uint32_t> delta_;                 // state * class_count_ + class -> state
  std::vector<std::vector<std::uint32_t>> outputs_;  // rule ids whose literal ends at a state
};

}  // namespace trigger
