#pragma once
// A many-pattern prefilter: from each rule's pattern it takes literals that any match must
// contain, and one scan of a line tells which rules can match at all. Only those go through the
// regular-expression engine, so the cost of a line grows with the rules that could fire, not with
// the size of the rule set. It never rules out a rule that could match: anything it cannot
// reason about is always run.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// An Aho-Corasick automaton over the literals. The shallow states, where a scan spends nearly all
// its steps, get a full row of the transition table; the deeper ones keep only their trie edges and
// failure link, so memory grows with the literal bytes and not with states times byte classes.
class Prefilter {
 public:
  Prefilter() = default;
  // requirements[i] belongs to rule id ids[i]; ids are ascending. `dense_states` caps the states
  // with a full row (at least the root); by default a budget in proportion to the literal bytes.
  Prefilter(const std::vector<Requirement>& requirements, const std::vector<std::uint32_t>& ids,
            std::optional<std::size_t> dense_states = std::nullopt);

  // Sets `out` to the ids (ascending) of the rules that can match the folded text.
  void candidates(std::string_view folded, std::vector<std::uint32_t>& out) const;

  std::size_t states() const { return fail_.size(); }

 private:
  std::uint32_t step(std::uint32_t state, std::uint32_t cls) const;

  std::vector<std::uint32_t> always_;
  std::uint8_t classes_[256] = {};
  std::uint32_t class_count_ = 1;
  // States are numbered breadth first, so a state's children are the states just after the
  // children of the states before it: the child at edge e is state e + 1.
  std::size_t dense_states_ = 0;
  std::vector<std::uint32_t> delta_;        // dense state * class_count_ + class -> state, flagged
  std::vector<std::uint32_t> child_begin_;  // per state; its edges are [child_begin_[s], child_begin_[s + 1])
  std::vector<std::uint8_t> child_class_;   // per edge, ascending within a state
  std::vector<std::uint32_t> fail_;         // per state: the longest proper suffix that is a state
  std::vector<std::uint32_t> report_;       // per state: the first state on its suffix chain with rules, or 0
  std::vector<std::uint32_t> out_begin_;    // per state; its rule ids are [out_begin_[s], out_begin_[s + 1])
  std::vector<std::uint32_t> out_ids_;
};

}  // namespace trigger
