/*
 * Checks the JSON that map_area and map_areas build from the stored rooms and edges of a world.
 * Some rooms are recorded through map_record, which covers the way from a walked step to the
 * graph; others are inserted with SQL to reach states such as broken text or a wrong column type.
 * Results are compared as whole strings, so key order and row order count as well.
 */
#include <string>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"
#include "map/records.hpp"

namespace map::testing {
namespace {

using MapAreas = MapsTest;

TEST_F(MapAreas, TwoRoomsWithWalkedAndAssumedExits) {
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"1", "Gate", "road", "A gate.", "Town"}, {}, {}, {}, {}}).ok());
  // Walking n from room 1 places room 2 at y -1, so north lowers y. The step itself gives the
  // walked edge, and the listed exit s, not yet walked, becomes an inferred edge back to room 1.
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"2", "Square", "", "", "Town"}, "1", "Town", "n", std::vector<std::string>{"s"}}).ok());
  auto graph = map_area(maps, place, {"w", "Town"});
  ASSERT_TRUE(graph.ok()) << graph.error();
  EXPECT_EQ(*graph,
            R"({"rooms":{"1":{"id":"1","name":"Gate","environment":"road","desc":"A gate.","area":"Town","x":0,"y":0,"z":0},)"
            R"("2":{"id":"2","name":"Square","environment":"","desc":"","area":"Town","x":0,"y":-1,"z":0}},)"
            R"("edges":[{"from":"1","to":"2","dir":"n"},{"from":"2","to":"1","dir":"s","inferred":true}]})");
}

TEST_F(MapAreas, ExitsLeavingTheAreaCarryTheirTargetAreaAndEnteringOnesBelongElsewhere) {
  exec(db(),
       "INSERT INTO rooms (area, id, x, y, z) VALUES ('A', 'r', -3, -4, -5), ('B', 'q', 1, 2, 3);"
       "INSERT INTO edges VALUES ('A', 'r', 'e', 'B', 'q', 0), ('B', 'q', 'w', 'A', 'r', 1),"
       " ('A', 'r', 'n', 'A', 'nowhere', 0), ('A', 'r', 'd', 'A', 'r', 0);");
  // An edge belongs to the area it starts in, so the one from B is left out here. Edges come out
  // by direction, d, e, n, not in insertion order, and the one to nowhere stays although no such
  // room is stored.
  auto a = map_area(maps, place, {"w", "A"});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a,
            R"({"rooms":{"r":{"id":"r","name":"","environment":"","desc":"","area":"A","x":-3,"y":-4,"z":-5}},)"
            R"("edges":[{"from":"r","to":"r","dir":"d"},{"from":"r","to":"q","dir":"e","toArea":"B"},)"
            R"({"from":"r","to":"nowhere","dir":"n"}]})");
  auto b = map_area(maps, place, {"w", "B"});
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b,
            R"({"rooms":{"q":{"id":"q","name":"","environment":"","desc":"","area":"B","x":1,"y":2,"z":3}},)"
            R"("edges":[{"from":"q","to":"r","dir":"w","toArea":"A","inferred":true}]})");
}

TEST_F(MapAreas, UnknownAreaIsAnEmptyGraph) {
  auto graph = map_area(maps, place, {"w", "Nowhere"});
  ASSERT_TRUE(graph.ok()) << graph.error();
  EXPECT_EQ(*graph, R"({"rooms":{},"edges":[]})");
}

TEST_F(MapAreas, NamesInByteOrderEmptyFirst) {
  auto none = map_areas(maps, place, "w");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, "[]");
  exec(db(), "INSERT INTO rooms (area, id) VALUES ('b', '1'), ('B', '2'), ('', '3'), ('a', '4'), ('b', '5'),"
             " ('\xc3\xa9', '6'), ('Z', '7');");
  // The order follows the bytes: B is 42, Z is 5A, a is 61, b is 62 and the accented letter starts
  // with C3. Area b has two rooms but is named once.
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, "[\"\",\"B\",\"Z\",\"a\",\"b\",\"\xc3\xa9\"]");
}

TEST_F(MapAreas, OnlyTheEmptyArea) {
  exec(db(), "INSERT INTO rooms (id) VALUES ('1'), ('2');");
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, "[\"\"]");
}

TEST_F(MapAreas, TextsAreEscapedAndBadBytesReplaced) {
  // The cast stores the lone byte FF as text, which is not valid UTF-8; the graph must still be
  // valid JSON.
  exec(db(), "INSERT INTO rooms (area, id, name) VALUES ('A', 'q\"1', 'line' || char(10) || 'two' || CAST(x'ff' AS TEXT));");
  auto graph = map_area(maps, place, {"w", "A"});
  ASSERT_TRUE(graph.ok()) << graph.error();
  EXPECT_EQ(*graph,
            "{\"rooms\":{\"q\\\"1\":{\"id\":\"q\\\"1\",\"name\":\"line\\ntwo\xef\xbf\xbd\",\"environment\":\"\","
            "\"desc\":\"\",\"area\":\"A\",\"x\":0,\"y\":0,\"z\":0}},\"edges\":[]}");
}

TEST_F(MapAreas, StoredValueOfTheWrongTypeFailsWithoutAPartialGraph) {
  // SQLite keeps text that is no number as text even in a numeric column, so the wrong type shows
  // up only when the row is read.
  exec(db(), "INSERT INTO rooms (area, id, x) VALUES ('A', '1', 'east');");
  auto graph = map_area(maps, place, {"w", "A"});
  ASSERT_FALSE(graph.ok());
  EXPECT_EQ(graph.error(), "Invalid column type Text at index: 4, name: x");
}

}  // namespace
}  // namespace map::testing
