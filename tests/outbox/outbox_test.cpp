/*
 * Replays short step lists on a fresh outbox and checks two results: the text that each release
 * let out, and how many slots the box still holds at the end. The table at the bottom feeds one
 * parameterised test, and drive turns each step into a call and gathers the releases into one
 * string to compare.
 */
#include "outbox/outbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::Line;

// Steps: "S<name>" a server line, "G" a gagged server line, "E<name>" a script line,
// "r<n>" retract n, "k<n>" release with keep n (its result appended as "[a,b]").
std::string drive(outbox::Outbox& box, const std::vector<std::string>& steps) {
  std::string out;
  for (const auto& step : steps) {
    // "G" leaves an empty argument, which its case ignores. An "r" or "k" without digits makes
    // std::stoul throw, which fails the test.
    const std::string arg = step.substr(1);
    switch (step[0]) {
      case 'S': box.push_server(Line::plain(arg)); break;
      case 'G': box.push_server(std::nullopt); break;
      case 'E': box.push(Line::plain(arg)); break;
      case 'r': box.retract(std::stoul(arg)); break;
      case 'k': {
        out += "[";
        for (const auto& line : box.release(std::stoul(arg))) out += line.text() + ",";
        out += "]";
        break;
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::string released;
  std::size_t left;
};
// GoogleTest finds this through the namespace of Case, so it must stay beside it; failures then
// print the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OutboxCase : public testing::TestWithParam<Case> {};

TEST_P(OutboxCase, ReleasesInOrderWhatNeedNotWait) {
  outbox::Outbox box;
  EXPECT_EQ(drive(box, GetParam().steps), GetParam().released);
  EXPECT_EQ(box.size(), GetParam().left);
}

// Keep counts server lines from the newest back. In KeepTwo, s2 and s3 are held, so s0 goes out
// with e1 behind it. Adding s4 makes s2 the third newest, so the next k2 frees it. With k1 after
// s0 and e1, s0 is held and e1 waits behind it.
INSTANTIATE_TEST_SUITE_P(
    HoldBack, OutboxCase,
    testing::Values(
        Case{"KeepTwo", {"Ss0", "Ee1", "Ss2", "Ss3", "k2"}, "[s0,e1,]", 2},
        Case{"KeptSlotsRenumbered", {"Ss0", "Ee1", "Ss2", "Ss3", "k2", "Ss4", "k2"}, "[s0,e1,][s2,]", 2},
        Case{"ScriptLineStaysWithItsServerLine", {"Ss0", "Ee1", "k1", "Ss2", "k1"}, "[][s0,e1,]", 1},
        Case{"FewerServerLinesThanKeep", {"Ss0", "k2", "k0"}, "[][s0,]", 0},
        Case{"BlankSlotsVanish", {"Ss0", "G", "Ee2", "k0"}, "[s0,e2,]", 0},
        Case{"RetractBlanksTheNewest", {"Ss0", "Ss1", "Ss2", "r2", "k0"}, "[s0,]", 0},
        Case{"RetractTwiceBlanksTheSameSlot", {"Ss0", "Ss1", "r1", "r1", "k0"}, "[s0,]", 0},
        Case{"RetractMoreThanThereAre", {"Ss0", "Ss1", "r5", "k0"}, "[]", 0},
        Case{"RetractZeroChangesNothing", {"Ss0", "r0", "k0"}, "[s0,]", 0},
        Case{"RetractNeverTakesScriptLines", {"Ss0", "Ee1", "r1", "k0"}, "[e1,]", 0},
        Case{"GaggedCountsForKeep", {"Ss0", "G", "k1", "Ss2", "k1"}, "[s0,][]", 1},
        Case{"ScriptLineBeforeAnyServerLine", {"Ee0", "Ss1", "k1", "Ss2", "k1"}, "[e0,][s1,]", 1},
        Case{"EmptyOutbox", {"k0", "k3"}, "[][]", 0},
        Case{"ReleasedLinesCannotBeRetracted", {"Ss0", "Ss1", "k1", "r2", "k0"}, "[s0,][]", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
