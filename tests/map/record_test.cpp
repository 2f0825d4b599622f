/*
 * Replays walks through map_record on a SQLite map and compares both tables, read back as text
 * rows, with what the walks should have stored. The parameterized test seeds the map with SQL,
 * records the walks of a case in order, then checks the area returned last, the rooms with their
 * coordinates and the exits with their assumed mark. Smaller tests cover how stored texts survive
 * a revisit and what remains when a statement fails. The last one checks the direction table on
 * which placement and ways back rest.
 */
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"
#include "map/record.hpp"

namespace map::testing {
namespace {

using ::testing::ElementsAreArray;

// One arrival in a room. Without prev_id or without dir no exit is stored. Of the listed exits,
// just the one opposite to dir matters: arriving by "n" with {"e", "s"} stores an assumed "s" back
// and nothing for "e".
struct Walk {
  std::string id;
  std::string area;
  std::optional<std::string> prev_id;
  std::optional<std::string> prev_area;
  std::optional<std::string> dir;
  std::vector<std::string> exits;
};

// Rooms read as area/id@x,y,z and edges as "from dir to", with " assumed" added when the exit was
// inferred and not walked. The expected rows must stand in the order the queries return them, so
// "Y/b" comes before "Z/a".
struct RecordCase {
  const char* name;
  const char* setup;  // SQL run on the map first
  std::vector<Walk> walks;
  std::string area;  // what the last walk returns
  std::vector<std::string> rooms;
  std::vector<std::string> edges;
};

// Placed away from the origin, so a room set beside it can be told from one that fell back to
// 0,0,0: a step "n" from here gives 3,4,0.
const char* const corner = "INSERT INTO rooms (area, id, x, y, z) VALUES ('Z', 'a', 3, 5, 0);";

// Without a usable starting room or direction, a new room goes two columns past the area's
// greatest x, on row 0: columns 3 and 7 give 9. The sum wraps in 64 bits, so the greatest value
// plus 2 becomes -9223372036854775807. A walk removes an assumed exit of the same direction to
// another room but keeps a walked one, and walking an assumed exit itself makes it a walked one.
const RecordCase record_cases[] = {
    {"FirstRoomAtOriginWithoutExits", "", {{"a", "Z", {}, {}, "n", {"s"}}}, "Z", {"Z/a@0,0,0"}, {}},
    {"RoomWithoutPrevShareTheOrigin", corner, {{"b", "Z", {}, {}, {}, {}}}, "Z", {"Z/a@3,5,0", "Z/b@0,0,0"}, {}},
    {"WalkNorthPlacesLinksAndAssumesTheWayBack", corner, {{"b", "Z", "a", "Z", "n", {"e", "s"}}}, "Z",
     {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/b s Z/a assumed"}},
    {"DiagonalAndVerticalSteps", corner,
     {{"b", "Z", "a", "Z", "se", {}}, {"c", "Z", "b", "Z", "u", {}}, {"d", "Z", "c", "Z", "nw", {}}}, "Z",
     {"Z/a@3,5,0", "Z/b@4,6,0", "Z/c@4,6,1", "Z/d@3,5,1"}, {"Z/a se Z/b", "Z/b u Z/c", "Z/c nw Z/d"}},
    {"WordOutsideTheTableSharesTheCellAndAssumesNothing", corner, {{"b", "Z", "a", "Z", "portal", {"s", "n"}}}, "Z",
     {"Z/a@3,5,0", "Z/b@3,5,0"}, {"Z/a portal Z/b"}},
    {"LongAndUpperCaseWordsAreNotDirections", corner, {{"b", "Z", "a", "Z", "N", {"s"}}, {"c", "Z", "a", "Z", "north", {"s"}}},
     "Z", {"Z/a@3,5,0", "Z/b@3,5,0", "Z/c@3,5,0"}, {"Z/a N Z/b", "Z/a north Z/c"}},
    {"AnotherAreaStartsAtTheOrigin", corner, {{"b", "Y", "a", "Z", "e", {"w"}}}, "Y", {"Y/b@0,0,0", "Z/a@3,5,0"},
     {"Y/b w Z/a assumed", "Z/a e Y/b"}},
    {"NoDirectionGoesTwoColumnsEastOfTheArea", "INSERT INTO rooms (area, id, x, y) VALUES ('Z', 'a', 3, 5), ('Z', 'c', 7, 9);",
     {{"b", "Z", "a", "Z", {}, {"s"}}}, "Z", {"Z/a@3,5,0", "Z/b@9,0,0", "Z/c@7,9,0"}, {}},
    {"UnrecordedPrevGoesEastOfTheAreaAndIsLinked", corner, {{"b", "Z", "ghost", "Z", "n", {"s"}}}, "Z",
     {"Z/a@3,5,0", "Z/b@5,0,0"}, {"Z/b s Z/ghost assumed", "Z/ghost n Z/b"}},
    {"UnrecordedPrevInAnEmptyAreaGivesTheOrigin", "", {{"b", "Z", "ghost", "Z", "n", {}}}, "Z", {"Z/b@0,0,0"},
     {"Z/ghost n Z/b"}},
    {"EmptyAreaInheritsThePrevArea", corner, {{"b", "", "a", "Z", "w", {}}}, "Z", {"Z/a@3,5,0", "Z/b@2,5,0"},
     {"Z/a w Z/b"}},
    {"EmptyAreaWithoutPrevIsTheEmptyArea", "", {{"b", "", {}, {}, {}, {}}}, "", {"/b@0,0,0"}, {}},
    {"NullPrevAreaIsTheEmptyArea", "INSERT INTO rooms (area, id, x) VALUES ('', 'a', 4);", {{"b", "", "a", {}, "e", {"w"}}},
     "", {"/a@4,0,0", "/b@5,0,0"}, {"/a e /b", "/b w /a assumed"}},
    {"KnownRoomNeverMoves", corner, {{"b", "Z", "a", "Z", "n", {}}, {"a", "Z", "b", "Z", "e", {}}}, "Z",
     {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/b e Z/a"}},
    {"RewalkingAnExitKeepsOneWalkedRow", corner,
     {{"b", "Z", "a", "Z", "n", {"s"}}, {"a", "Z", "b", "Z", "s", {"n"}}, {"b", "Z", "a", "Z", "n", {"s"}}}, "Z",
     {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/b s Z/a"}},
    {"WalkReplacesAnAssumedExitToAnotherRoom",
     "INSERT INTO rooms (area, id, x, y) VALUES ('Z', 'a', 3, 5);"
     "INSERT INTO edges VALUES ('Z', 'a', 'n', 'Z', 'x', 1), ('Z', 'a', 'n', 'Z', 'y', 0);",
     {{"b", "Z", "a", "Z", "n", {}}}, "Z", {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/a n Z/y"}},
    {"NoWayBackOverAWalkedExitTheOtherWay", "INSERT INTO rooms (area, id, x, y) VALUES ('Z', 'a', 3, 5), ('Z', 'b', 3, 4);"
     "INSERT INTO edges VALUES ('Z', 'b', 's', 'Z', 'q', 0);",
     {{"b", "Z", "a", "Z", "n", {"s"}}}, "Z", {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/b s Z/q"}},
    {"NoWayBackOverAnAssumedExitTheOtherWay", "INSERT INTO rooms (area, id, x, y) VALUES ('Z', 'a', 3, 5), ('Z', 'b', 3, 4);"
     "INSERT INTO edges VALUES ('Z', 'b', 's', 'Z', 'q', 1);",
     {{"b", "Z", "a", "Z", "n", {"s"}}}, "Z", {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b", "Z/b s Z/q assumed"}},
    {"NoWayBackWithoutTheOppositeExit", corner, {{"b", "Z", "a", "Z", "n", {"n", "S", "south"}}}, "Z",
     {"Z/a@3,5,0", "Z/b@3,4,0"}, {"Z/a n Z/b"}},
    {"StayingInTheSameRoomStoresNoExit", corner, {{"a", "Z", "a", "Z", "n", {"s"}}}, "Z", {"Z/a@3,5,0"}, {}},
    {"SameIdInAnotherAreaIsAnotherRoom", corner, {{"a", "Y", "a", "Z", "d", {"u"}}}, "Y", {"Y/a@0,0,0", "Z/a@3,5,0"},
     {"Y/a u Z/a assumed", "Z/a d Y/a"}},
    {"EastOfTheGreatestColumnWraps", "INSERT INTO rooms (area, id, x) VALUES ('Z', 'a', 9223372036854775807);",
     {{"b", "Z", "a", "Z", {}, {}}}, "Z", {"Z/a@9223372036854775807,0,0", "Z/b@-9223372036854775807,0,0"}, {}},
    {"StepPastTheLeastRowWraps", "INSERT INTO rooms (area, id, y) VALUES ('Z', 'a', -9223372036854775808);",
     {{"b", "Z", "a", "Z", "n", {}}}, "Z", {"Z/a@0,-9223372036854775808,0", "Z/b@0,9223372036854775807,0"},
     {"Z/a n Z/b"}},
};

// GoogleTest finds this by argument lookup and prints the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Recording : public MapsTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Recording, StoresRoomsAndExits) {
  const RecordCase& c = GetParam();
  exec(db(), c.setup);
  std::string last;
  // Order matters: a later walk may start in a room that an earlier one placed, as "c" is placed
  // from "b" in the diagonal case.
  for (const Walk& walk : c.walks) {
    RecordArgs args{"w", Room{walk.id, "", "", "", walk.area}, walk.prev_id, walk.prev_area, walk.dir, walk.exits};
    args.room.x = 40;  // the page's coordinates are never used
    auto area = map_record(maps, place, args);
    ASSERT_TRUE(area.ok()) << area.error();
    last = *area;
  }
  // map_record returns the area as a JSON string, so the expected text needs its quotes. Plain
  // wrapping is enough because the areas in the table need no escaping.
  std::string quoted = "\"" + c.area + "\"";
  EXPECT_EQ(last, quoted);
  // The whole table is compared, so an extra room fails the case just as a missing one does.
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray(c.rooms));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(c.edges));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Map, Recording, ::testing::ValuesIn(record_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using MapRecordingTexts = MapsTest;

TEST_F(MapRecordingTexts, RevisitKeepsStoredTextsUnlessGivenNewOnes) {
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"a", "Hall", "inside", "Old.", "Z"}, {}, {}, {}, {}}).ok());
  // The empty name and environment leave "Hall" and "inside" in place, while the new description
  // replaces "Old.".
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"a", "", "", "New.", "Z"}, {}, {}, {}, {}}).ok());
  EXPECT_THAT(rows(db(), "SELECT name, environment, desc FROM rooms"), ElementsAreArray({"Hall|inside|New."}));
}

TEST_F(MapRecordingTexts, NewRoomKeepsEmptyTextsEmpty) {
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"a", "", "", "", ""}, {}, {}, {}, {}}).ok());
  // quote() prints an empty string as '' and a null as NULL, which plain row text might not tell
  // apart.
  EXPECT_THAT(rows(db(), "SELECT quote(name), quote(environment), quote(desc) FROM rooms"),
              ElementsAreArray({"''|''|''"}));
}

TEST_F(MapRecordingTexts, FailedStatementReturnsTheSqliteMessageAndKeepsTheRoom) {
  // A trigger stands in for a full disk: the walked exit cannot be stored.
  exec(db(), "CREATE TRIGGER refuse BEFORE INSERT ON edges BEGIN SELECT RAISE(ABORT, 'no room for exits'); END;");
  // Room "a" is not recorded and the area is empty, so "b" lands on the origin before its exit is
  // refused.
  auto area = map_record(maps, place, {"w", Room{"b", "", "", "", "Z"}, "a", "Z", "n", {}});
  ASSERT_FALSE(area.ok());
  EXPECT_EQ(area.error(), "no room for exits");
  // The room row outlives the failed exit, so the two writes are not undone together.
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray({"Z/b@0,0,0"}));
}

// Rows grow to the south and levels grow upwards, so "n" is -1 in y and "u" is +1 in z.
TEST(MapDirections, TableStepsAndOpposites) {
  struct Row {
    const char* word;
    std::int64_t dx, dy, dz;
    const char* opposite;
  };
  const Row table[] = {{"n", 0, -1, 0, "s"},  {"s", 0, 1, 0, "n"},   {"e", 1, 0, 0, "w"},  {"w", -1, 0, 0, "e"},
                       {"ne", 1, -1, 0, "sw"}, {"nw", -1, -1, 0, "se"}, {"se", 1, 1, 0, "nw"}, {"sw", -1, 1, 0, "ne"},
                       {"u", 0, 0, 1, "d"},   {"d", 0, 0, -1, "u"}};
  for (const Row& row : table) {
    Delta d = step_of(row.word);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array{d.dx, d.dy, d.dz}), (std::array{row.dx, row.dy, row.dz})) << row.word;
    EXPECT_EQ(reverse(row.word), std::optional<std::string_view>(row.opposite)) << row.word;
  }
  // Words are matched exactly, with no case folding or trimming, so "N" and "n " are unknown. An
  // unknown word gives a zero step and no opposite, which is why a room reached by "portal" shares
  // its neighbour's cell and gets no way back.
  for (const char* word : {"", "N", "north", "in", "n "}) {
    Delta d = step_of(word);
    EXPECT_EQ((std::array{d.dx, d.dy, d.dz}), (std::array<std::int64_t, 3>{0, 0, 0})) << word;
    EXPECT_EQ(reverse(word), std::nullopt) << word;
  }
}

}  // namespace
}  // namespace map::testing
