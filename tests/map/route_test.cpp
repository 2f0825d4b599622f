/*
 * Checks the routes map_path finds over the stored exits and that its cached graph keeps up with
 * changes to the file. A table of small graphs pins the exact JSON answer, and a long corridor
 * pins the limit of 500 steps. The other tests ask once before writing, so that an answer based on
 * old data would show, then write through the same connection, a second one or a bare SQLite
 * handle. The last test runs a chain of writes and after each compares the cached answers with
 * those of a newly built cache.
 */
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"

namespace map::testing {
namespace {

// The route is compared as exact text. Each step holds the direction taken and the room it leads
// to, so the start is not listed. "[]" means already there and "null" means no route.
struct RouteCase {
  const char* name;
  const char* edges;  // rows of (from_area, from_id, dir, to_area, to_id, inferred)
  PathArgs args;
  std::string route;
};

// Ties follow the key order of the exits, which includes the target: with "n" leading to both 3
// and 2, and each one step from 9, the route goes through 2. Assumed exits count like walked ones,
// and a room needs no row in rooms to be passed or reached.
const RouteCase route_cases[] = {
    {"SameRoomIsEmptyEvenWhenUnknown", "", {"w", "A", "nowhere", "A", "nowhere"}, "[]"},
    {"OneWalkedStep", "('A','1','n','A','2',0)", {"w", "A", "1", "A", "2"},
     R"([{"dir":"n","area":"A","id":"2"}])"},
    {"AssumedExitIsFollowed", "('A','1','s','A','2',1)", {"w", "A", "1", "A", "2"},
     R"([{"dir":"s","area":"A","id":"2"}])"},
    {"AcrossAreas", "('A','1','e','B','1',0),('B','1','n','B','2',0),('B','2','u','C','9',1)",
     {"w", "A", "1", "C", "9"},
     R"([{"dir":"e","area":"B","id":"1"},{"dir":"n","area":"B","id":"2"},{"dir":"u","area":"C","id":"9"}])"},
    {"SameIdInAnotherAreaIsAnotherRoom", "('A','1','e','B','1',0)", {"w", "A", "1", "A", "2"}, "null"},
    {"ShortestWins", "('A','1','n','A','2',0),('A','2','n','A','3',0),('A','3','n','A','4',0),('A','1','portal','A','4',0)",
     {"w", "A", "1", "A", "4"}, R"([{"dir":"portal","area":"A","id":"4"}])"},
    // Both "e" and "n" lead to the goal in two steps: the first exit in key order wins.
    {"TieGoesToTheFirstExitInKeyOrder", "('A','1','n','A','2',0),('A','1','e','A','3',0),('A','2','e','A','4',0),('A','3','n','A','4',0)",
     {"w", "A", "1", "A", "4"}, R"([{"dir":"e","area":"A","id":"3"},{"dir":"n","area":"A","id":"4"}])"},
    {"TieBetweenTwoTargetsOfOneDirection", "('A','1','n','A','3',0),('A','1','n','A','2',0),('A','2','e','A','9',0),('A','3','e','A','9',0)",
     {"w", "A", "1", "A", "9"}, R"([{"dir":"n","area":"A","id":"2"},{"dir":"e","area":"A","id":"9"}])"},
    {"CyclesEndTheSearch", "('A','1','n','A','2',0),('A','2','s','A','1',0),('A','2','e','A','2',0)",
     {"w", "A", "1", "A", "3"}, "null"},
    {"UnrecordedRoomIsFollowedAndMayBeTheGoal", "('A','1','n','A','ghost',0),('A','ghost','n','A','2',0)",
     {"w", "A", "1", "A", "ghost"}, R"([{"dir":"n","area":"A","id":"ghost"}])"},
    {"StartWithoutExits", "('A','2','n','A','1',0)", {"w", "A", "1", "A", "2"}, "null"},
    {"UnknownGoal", "('A','1','n','A','2',0)", {"w", "A", "1", "A", "7"}, "null"},
    {"DirectionsTheGameNamed", "('A','1','climb rope','A','2',0)", {"w", "A", "1", "A", "2"},
     R"([{"dir":"climb rope","area":"A","id":"2"}])"},
};

// Makes a failure show the case name instead of the bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public MapsTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, FindsTheShortestKnownRoute) {
  // A case without edges skips the insert, since VALUES with nothing after it is a syntax error.
  if (*GetParam().edges) exec(db(), std::string("INSERT INTO edges VALUES ") + GetParam().edges);
  auto route = map_path(maps, place, GetParam().args);
  ASSERT_TRUE(route.ok()) << route.error();
  EXPECT_EQ(*route, GetParam().route);
}

INSTANTIATE_TEST_SUITE_P(Map, Routes, ::testing::ValuesIn(route_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using MapRoutes = MapsTest;

// A corridor of `length` exits from room 0 to room `length`.
void corridor(sqlite3* db, int length) {
  // One transaction around the loop spares a separate commit for each exit.
  exec(db, "BEGIN");
  for (int i = 0; i < length; ++i)
    exec(db, "INSERT INTO edges VALUES ('C', '" + std::to_string(i) + "', 'e', 'C', '" + std::to_string(i + 1) + "', 0)");
  exec(db, "COMMIT");
}

// With 501 exits the rooms run from 0 to 501. From 0 to 500 is exactly 500 steps and is found,
// while 0 to 501 is one too many and gives "null".
TEST_F(MapRoutes, FiveHundredStepsAreFoundAndNotOneMore) {
  corridor(db(), 501);
  auto longest = map_path(maps, place, {"w", "C", "0", "C", "500"});
  ASSERT_TRUE(longest.ok()) << longest.error();
  std::string expected = "[";
  for (int i = 1; i <= 500; ++i)
    expected += std::string(i > 1 ? "," : "") + R"({"dir":"e","area":"C","id":")" + std::to_string(i) + "\"}";
  expected += "]";
  EXPECT_EQ(*longest, expected);

  auto too_far = map_path(maps, place, {"w", "C", "0", "C", "501"});
  ASSERT_TRUE(too_far.ok()) << too_far.error();
  EXPECT_EQ(*too_far, "null");
  // Starting one room further on makes the same goal 500 steps away again, so the limit counts
  // steps from the start and does not depend on the goal.
  auto from_one = map_path(maps, place, {"w", "C", "1", "C", "501"});
  ASSERT_TRUE(from_one.ok()) << from_one.error();
  // The lengths are those of the compared pieces: 33 characters for the opening bracket, first
  // step and comma, 35 for the comma, last step and closing bracket.
  EXPECT_EQ(from_one->substr(0, 33), R"([{"dir":"e","area":"C","id":"2"},)");
  EXPECT_EQ(from_one->substr(from_one->size() - 35), R"(,{"dir":"e","area":"C","id":"501"}])");
}

TEST_F(MapRoutes, SeesWritesThroughTheSameConnection) {
  // Asking before the write gives the cache a chance to hold a graph without the exit, which the
  // later answers must not reuse.
  auto before = map_path(maps, place, {"w", "A", "1", "A", "2"});
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(*before, "null");
  // Walking north from 1 to 2, where "s" is listed, also stores an assumed exit from 2 back to 1.
  // The next query goes that way, so it depends on the assumed row and not on the walked one.
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"2", "", "", "", "A"}, "1", "A", "n", std::vector<std::string>{"s"}}).ok());
  auto after = map_path(maps, place, {"w", "A", "2", "A", "1"});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, R"([{"dir":"s","area":"A","id":"1"}])");
  // Forgetting "s" removes the one exit out of room 2, so the route must vanish from the cached
  // graph too.
  ASSERT_TRUE(map_forget(maps, place, {"w", "A", "2", "s"}).ok());
  auto forgotten = map_path(maps, place, {"w", "A", "2", "A", "1"});
  ASSERT_TRUE(forgotten.ok()) << forgotten.error();
  EXPECT_EQ(*forgotten, "null");
}

TEST_F(MapRoutes, SeesWritesThroughAnotherKeyOfTheSameFile) {
  // "a/b" and "a_b" name one file: two cached connections share one route graph.
  ASSERT_TRUE(map_path(maps, place, {"a/b", "A", "1", "A", "2"}).ok());
  ASSERT_TRUE(map_record(maps, place, {"a_b", Room{"2", "", "", "", "A"}, "1", "A", "n", {}}).ok());
  // The question comes through the first key again, although the exit was written through the
  // other one.
  auto route = map_path(maps, place, {"a/b", "A", "1", "A", "2"});
  ASSERT_TRUE(route.ok()) << route.error();
  EXPECT_EQ(*route, R"([{"dir":"n","area":"A","id":"2"}])");
}

TEST_F(MapRoutes, SeesWritesOfAnotherProcess) {
  ASSERT_TRUE(map_path(maps, place, {"w", "A", "1", "A", "2"}).ok());
  // A bare handle stands in for the other process: it bypasses maps, so the change has to be
  // noticed from the file itself.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "w.db").c_str(), &other), SQLITE_OK);
  exec(other, "INSERT INTO edges VALUES ('A', '1', 'n', 'A', '2', 0)");
  sqlite3_close(other);
  auto route = map_path(maps, place, {"w", "A", "1", "A", "2"});
  ASSERT_TRUE(route.ok()) << route.error();
  EXPECT_EQ(*route, R"([{"dir":"n","area":"A","id":"2"}])");
}

// Every room of the map, as the ends of its exits name them.
std::vector<std::pair<std::string, std::string>> rooms_of(sqlite3* db) {
  // UNION drops duplicates, so a room named by several exits appears once. Rooms without any exit
  // in or out are left out.
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& row :
       rows(db, "SELECT from_area||'|'||from_id FROM edges UNION SELECT to_area||'|'||to_id FROM edges ORDER BY 1")) {
    // The text is split at the first bar, so an area name must not contain one.
    const auto bar = row.find('|');
    out.emplace_back(row.substr(0, bar), row.substr(bar + 1));
  }
  return out;
}

// Answers from the long-lived maps, which have lived through the earlier writes, must equal those
// from a cache that has seen none of them.
TEST_F(MapRoutes, CachedRoutesMatchAGraphBuiltFromNothingAfterEveryWrite) {
  // "a/b" asks for the routes; "a_b" names the same file, for a second connection that writes.
  exec(db("a/b"),
       "INSERT INTO rooms (area, id, name) VALUES ('A','1','Gate'),('A','2','Yard'),('A','3','Hall'),('B','1','Road');"
       "INSERT INTO edges VALUES ('A','1','n','A','2',0),('A','2','s','A','1',1),('A','2','n','A','3',0),"
       "('A','3','s','A','2',1),('A','3','e','B','1',0),('B','1','w','A','3',1),('A','1','portal','B','1',1)");
  // Holding each write as a function delays it until its turn, so a comparison can run in between.
  // The name goes into the failure message.
  struct Write {
    const char* name;
    std::function<void()> run;
  };
  // Puts in the key to write through, which is why the entries below leave the world empty.
  auto record = [&](const char* key, RecordArgs args) {
    args.world = key;
    auto done = map_record(maps, place, args);
    ASSERT_TRUE(done.ok()) << done.error();
  };
  // The order is part of the test, since later writes build on earlier ones. The walk by "portal"
  // replaces the assumed exit to B/1 from the seed, the forgotten "d" was assumed when room 4 was
  // added, and after the relabel the rooms are named under "Keep".
  const Write writes[] = {
      {"rename a room", [&] { record("a/b", {"", Room{"2", "Courtyard", "", "", "A"}, {}, {}, {}, {}}); }},
      {"re-record a room walked into",
       [&] { record("a/b", {"", Room{"2", "Courtyard", "", "", "A"}, "1", "A", "n", std::vector<std::string>{"s", "n"}}); }},
      {"walk an assumed exit back", [&] { record("a/b", {"", Room{"1", "", "", "", "A"}, "2", "A", "s", {}}); }},
      {"add an exit to a new room",
       [&] { record("a/b", {"", Room{"4", "Tower", "", "", "A"}, "3", "A", "u", std::vector<std::string>{"d"}}); }},
      {"a walk overrides what was assumed that way",
       [&] { record("a/b", {"", Room{"5", "Cellar", "", "", "A"}, "1", "A", "portal", {}}); }},
      {"forget an assumed exit", [&] { ASSERT_TRUE(map_forget(maps, place, {"a/b", "A", "4", "d"}).ok()); }},
      {"relabel a group", [&] { ASSERT_TRUE(map_relabel(maps, place, {"a/b", "A", "1", "Keep"}).ok()); }},
      {"more changes at once than are logged",
       [&] {
         // The 4200 corridor exits and the link to them arrive in one commit, so the graph meets
         // 4201 changes at its next query.
         std::string many = "BEGIN;";
         for (int i = 0; i < 4200; ++i)
           many += "INSERT INTO edges VALUES ('C','" + std::to_string(i) + "','e','C','" + std::to_string(i + 1) + "',0);";
         many += "INSERT INTO edges VALUES ('B','1','down','C','0',0);COMMIT;";
         exec(db("a/b"), many);
       }},
      {"a second connection's write",
       [&] {
         // Opening the second connection first, then asking for a route, then writing puts the
         // write after the graph has been used with both open.
         ASSERT_NE(db("a_b"), nullptr);
         ASSERT_TRUE(map_path(maps, place, {"a/b", "B", "1", "B", "2"}).ok());  // the graph knows both connections
         record("a_b", {"", Room{"2", "", "", "", "B"}, "1", "B", "e", {}});
       }},
      {"another process's write",
       [&] {
         sqlite3* other = nullptr;
         // The slash of the key "a/b" becomes an underscore in the file name, so this is the file
         // behind both keys.
         ASSERT_EQ(sqlite3_open((dir / "a_b.db").c_str(), &other), SQLITE_OK);
         exec(other, "INSERT INTO edges VALUES ('B','2','n','Keep','3',0)");
         sqlite3_close(other);
       }},
  };
  auto compare_all = [&](const std::string& after) {
    // Made anew on each call, so its graph can come only from what the file holds now.
    base::Locked<Databases> fresh{"maps"};
    // Read again each time because the writes add rooms and rename areas.
    const auto rooms = rooms_of(db("a/b"));
    for (const auto& [from_area, from_id] : rooms) {
      for (const auto& [to_area, to_id] : rooms) {
        // Routes into the long corridor are compared from its ends only, to keep the table quick.
        if ((from_area == "C" && from_id != "0") || (to_area == "C" && to_id != "4200")) continue;
        const PathArgs args{"a/b", from_area, from_id, to_area, to_id};
        auto cached = map_path(maps, place, args);
        auto built = map_path(fresh, place, args);
        ASSERT_TRUE(cached.ok() && built.ok()) << after;
        EXPECT_EQ(*cached, *built) << "after " << after << ": " << from_area << "/" << from_id << " to " << to_area
                                   << "/" << to_id;
      }
    }
  };
  // Besides checking the seed, this fills the cache, so the first write already meets an existing
  // graph.
  compare_all("nothing");
  for (const Write& write : writes) {
    write.run();
    compare_all(write.name);
  }
  // The writes reached the routes, not only agreement.
  EXPECT_EQ(*map_path(maps, place, {"a/b", "Keep", "1", "Keep", "5"}), R"([{"dir":"portal","area":"Keep","id":"5"}])");
  // The exit "d" was the only way out of room 4 and has been forgotten, so nothing can be reached
  // from there.
  EXPECT_EQ(*map_path(maps, place, {"a/b", "Keep", "4", "Keep", "3"}), "null");
  // This exit was written by the bare handle, not by a command.
  EXPECT_EQ(*map_path(maps, place, {"a/b", "B", "2", "Keep", "3"}), R"([{"dir":"n","area":"Keep","id":"3"}])");
}

}  // namespace
}  // namespace map::testing
