#pragma once
// What one session changed in its variables between two snapshots, and laying that onto a world's
// stored list. Two tabs of one world each write only their own changes, so neither undoes the
// other's.

#include <string>
#include <vector>

#include "vars/record.hpp"

namespace vars {

struct Changes {
  std::vector<Variable> set;          // new or changed, with their values now
  std::vector<std::string> removed;   // there before, gone now
  bool empty() const { return set.empty() && removed.empty(); }
};

// From `before` to `after`, both snapshots (trimmed, unique names).
Changes changes(const std::vector<Variable>& before, const std::vector<Variable>& after);

// Onto a stored list, whose names are compared trimmed: a set name replaces the first entry of
// that name in place (later duplicates go) or is added at the end; a removed name goes.
void apply(std::vector<Variable>& list, const Changes& changes);

}  // namespace vars
