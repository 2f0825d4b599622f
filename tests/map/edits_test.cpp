/*
 * Seeds a small map with raw SQL, runs one forget or relabel command on it, and compares the
 * answer and the stored rows with what a table entry expects. The seeding goes through db(), which
 * opens and caches the map of key "w", so the command has to name "w" as well to meet those rows.
 * The listings come back sorted by their queries and are compared in order, so expected lists must
 * be written in sorted order too. Two further tests take updates that the tables' keys refuse,
 * where the rows have to stay as they were.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"

namespace map::testing {
namespace {

using ::testing::ElementsAreArray;

// The count is text because commands answer with text. The edges are the whole table after the
// command, so a wrongly deleted exit shows as well as one wrongly kept.
struct ForgetCase {
  const char* name;
  ForgetArgs args;
  std::string count;
  std::vector<std::string> edges;
};

// The last column is the inferred flag, printed as " assumed" when it is not 0. Room b has two
// exits south, one assumed and one walked, so a delete that looked at room and direction alone
// would take both.
const char* const two_exits =
    "INSERT INTO edges VALUES ('Z', 'a', 'n', 'Z', 'b', 0), ('Z', 'b', 's', 'Z', 'a', 1),"
    " ('Z', 'b', 's', 'Z', 'c', 0);";

// The arguments are map key, area, room and direction. In the first case b's south exit to a goes
// and the one to c stays, giving "1" and two edges. The others match no assumed exit, so the
// answer is "0" and all three edges remain.
const ForgetCase forget_cases[] = {
    {"AssumedExitIsDeleted", {"w", "Z", "b", "s"}, "1", {"Z/a n Z/b", "Z/b s Z/c"}},
    {"WalkedExitStays", {"w", "Z", "a", "n"}, "0", {"Z/a n Z/b", "Z/b s Z/a assumed", "Z/b s Z/c"}},
    {"AreaDifferingInCaseMatchesNothing", {"w", "z", "b", "s"}, "0", {"Z/a n Z/b", "Z/b s Z/a assumed", "Z/b s Z/c"}},
    {"UnknownRoomMatchesNothing", {"w", "Z", "q", "s"}, "0", {"Z/a n Z/b", "Z/b s Z/a assumed", "Z/b s Z/c"}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const ForgetCase& c, std::ostream* os) { *os << c.name; }

class Forgetting : public MapsTest, public ::testing::WithParamInterface<ForgetCase> {};

TEST_P(Forgetting, DeletesOnlyAssumedExits) {
  exec(db(), two_exits);
  auto count = map_forget(maps, place, GetParam().args);
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, GetParam().count);
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(GetParam().edges));
}

INSTANTIATE_TEST_SUITE_P(Map, Forgetting, ::testing::ValuesIn(forget_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Area Z: a - b - c joined inside, d alone, e reached from c only through area Y; f in X.
const char* const areas =
    "INSERT INTO rooms (area, id) VALUES ('Z', 'a'), ('Z', 'b'), ('Z', 'c'), ('Z', 'd'), ('Z', 'e'),"
    " ('Y', 'y'), ('X', 'f'), ('N', 'c');"
    "INSERT INTO edges VALUES ('Z', 'a', 'e', 'Z', 'b', 0), ('Z', 'c', 'w', 'Z', 'b', 1),"
    " ('Z', 'c', 'n', 'Y', 'y', 0), ('Y', 'y', 's', 'Z', 'e', 0), ('X', 'f', 'u', 'Z', 'a', 0),"
    " ('Z', 'd', 'out', 'X', 'f', 0), ('Y', 'y', 'in', 'Z', 'd', 1);";

// The rooms and edges are both full listings after the command, since a relabel touches both
// tables.
struct RelabelCase {
  const char* name;
  RelabelArgs args;
  std::string count;
  std::vector<std::string> rooms;
  std::vector<std::string> edges;
};

const std::vector<std::string> rooms_before{"N/c@0,0,0", "X/f@0,0,0", "Y/y@0,0,0", "Z/a@0,0,0",
                                            "Z/b@0,0,0", "Z/c@0,0,0", "Z/d@0,0,0", "Z/e@0,0,0"};
const std::vector<std::string> edges_before{"X/f u Z/a",       "Y/y in Z/d assumed", "Y/y s Z/e", "Z/a e Z/b",
                                            "Z/c n Y/y",       "Z/c w Z/b assumed", "Z/d out X/f"};

// Exits join a group in either direction and assumed ones count too: b has no exit of its own, yet
// starting from it moves a, b and c, because a leads to b by a walked exit and c by an assumed
// one.
const RelabelCase relabel_cases[] = {
    {"EmptyNameChangesNothing", {"w", "Z", "a", ""}, "0", rooms_before, edges_before},
    {"SameNameChangesNothing", {"w", "Z", "a", "Z"}, "0", rooms_before, edges_before},
    {"GroupMovesWithItsExitsBothWays",
     {"w", "Z", "b", "M"},
     "3",
     {"M/a@0,0,0", "M/b@0,0,0", "M/c@0,0,0", "N/c@0,0,0", "X/f@0,0,0", "Y/y@0,0,0", "Z/d@0,0,0", "Z/e@0,0,0"},
     {"M/a e M/b", "M/c n Y/y", "M/c w M/b assumed", "X/f u M/a", "Y/y in Z/d assumed", "Y/y s Z/e",
      "Z/d out X/f"}},
    {"RoomWithoutExitsInsideMovesAlone",
     {"w", "Z", "d", "M"},
     "1",
     {"M/d@0,0,0", "N/c@0,0,0", "X/f@0,0,0", "Y/y@0,0,0", "Z/a@0,0,0", "Z/b@0,0,0", "Z/c@0,0,0", "Z/e@0,0,0"},
     {"M/d out X/f", "X/f u Z/a", "Y/y in M/d assumed", "Y/y s Z/e", "Z/a e Z/b", "Z/c n Y/y",
      "Z/c w Z/b assumed"}},
    {"PartReachedOnlyThroughAnotherAreaStays",
     {"w", "Z", "e", "M"},
     "1",
     {"M/e@0,0,0", "N/c@0,0,0", "X/f@0,0,0", "Y/y@0,0,0", "Z/a@0,0,0", "Z/b@0,0,0", "Z/c@0,0,0", "Z/d@0,0,0"},
     {"X/f u Z/a", "Y/y in Z/d assumed", "Y/y s M/e", "Z/a e Z/b", "Z/c n Y/y", "Z/c w Z/b assumed",
      "Z/d out X/f"}},
    {"UnrecordedRoomCountsAndMovesOnlyExitsNamingIt",
     {"w", "Y", "ghost", "M"},
     "1",
     rooms_before,
     edges_before},
};

void PrintTo(const RelabelCase& c, std::ostream* os) { *os << c.name; }

class Relabelling : public MapsTest, public ::testing::WithParamInterface<RelabelCase> {};

TEST_P(Relabelling, MovesTheConnectedGroup) {
  exec(db(), areas);
  auto count = map_relabel(maps, place, GetParam().args);
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, GetParam().count);
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray(GetParam().rooms));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(GetParam().edges));
}

INSTANTIATE_TEST_SUITE_P(Map, Relabelling, ::testing::ValuesIn(relabel_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using MapRelabelClash = MapsTest;

// The rows changed before the refusal must be undone as well, so both listings are compared with
// the seeded state.
TEST_F(MapRelabelClash, NameClashLeavesEverythingInPlace) {
  exec(db(), areas);
  // The group a, b, c meets the room c already in N.
  auto count = map_relabel(maps, place, {"w", "Z", "a", "N"});
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "UNIQUE constraint failed: rooms.area, rooms.id");
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray(rooms_before));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(edges_before));

  // The connection stays cached and usable, outside any transaction.
  auto again = map_relabel(maps, place, {"w", "Z", "a", "M"});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "3");
}

// The exit joins a and b into one group, so both stored exits would end as M/a n M/b. No rooms are
// recorded here, which leaves the exits' key as the one that can refuse.
TEST_F(MapRelabelClash, ExitKeyClashLeavesEverythingInPlace) {
  exec(db(),
       "INSERT INTO edges VALUES ('Z', 'a', 'n', 'Z', 'b', 0), ('M', 'a', 'n', 'Z', 'b', 0);");
  auto count = map_relabel(maps, place, {"w", "Z", "a", "M"});
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "UNIQUE constraint failed: edges.from_area, edges.from_id, edges.dir, edges.to_area, edges.to_id");
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"M/a n Z/b", "Z/a n Z/b"}));
}

}  // namespace
}  // namespace map::testing
