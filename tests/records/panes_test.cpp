/*
 * Checks how pane, vitals and map records are read from objects and from arrays, what they write
 * back, and which message each bad input gives. Good inputs go through the round trip helper,
 * which compares the compact text and then reads the pretty and parsed forms again. Bad inputs run
 * through both readers, whose messages differ where only the text reader can see a position or a
 * repeated key.
 */
#include <gtest/gtest.h>

#include "panes/record.hpp"
#include "records/check.hpp"

namespace {

using namespace records_test;
using panes::Pane;

TEST(PaneRecord, ObjectAndPositionalForms) {
  EXPECT_EQ(json::from_text<Pane>("{}").value(), Pane{});
  EXPECT_EQ(json::from_text<Pane>(R"(["a","Chat",true,500])").value(), (Pane{"a", "Chat", true, 500}));
  // An array may stop early and the fields left over keep their defaults, so `["a"]` sets the id
  // alone.
  EXPECT_EQ(json::from_text<Pane>(R"(["a"])").value(), (Pane{"a", "", false, 0}));
  EXPECT_EQ(json::from_text<Pane>(R"({"scrollback":4294967295})").value().scrollback, 4294967295u);
  // The unknown `color` key is skipped and not written back, and the output follows the record's
  // key order, not the input's.
  expect_round_trip<Pane>(R"({"color":"#fff","name":"Chat","id":"x"})",
                          R"({"id":"x","name":"Chat","timestamps":false,"scrollback":0})");
  // A bad number is reported at its last character: in `{"scrollback":-1}` the minus is column 15
  // and the digit column 16. `-0` counts as a floating point number, so it is refused too. A
  // repeated key passes as a value because nlohmann has already merged the two.
  expect_failures<Pane>({
      {R"(["a","Chat",true,500,1])", "trailing characters at line 1 column 22",
       "invalid length 5, expected fewer elements in array"},
      {R"({"scrollback":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"scrollback":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 16"},
      {R"({"scrollback":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 17"},
      {R"({"scrollback":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18", "ok"},
      {R"({"timestamps":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
      {"7", "invalid type: integer `7`, expected struct Pane at line 1 column 1"},
  });
}

TEST(VitalsAndMapRecords, DefaultsAndRefusals) {
  auto map = json::from_text<panes::MapConfig>("{}");
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(json::to_compact(*map),
            R"({"id":"","name":"","exits":"","environment":"","desc":"","area":"","shape":"","fields":[]})");
  // One options list mixes both forms: the object names its keys, while the array gives label
  // first and then path. Both are written as objects.
  expect_round_trip<panes::MapConfig>(
      R"({"fields":[{"options":[{"path":"Ship.name","label":"Ship"},["Planet","Room.planet"]]},{}],"id":"room.info.num","shape":"hex"})",
      R"({"id":"room.info.num","name":"","exits":"","environment":"","desc":"","area":"","shape":"hex",)"
      R"("fields":[{"options":[{"label":"Ship","path":"Ship.name"},{"label":"Planet","path":"Room.planet"}]},{"options":[]}]})");
  expect_round_trip<panes::VitalsConfig>(
      R"({"layout":"horizontal","vitals":[{"id":"hp","label":"Health","value":"Char.Vitals.hp","max":"Char.Vitals.maxhp","color":"#d64550","gradient":true}]})",
      R"({"vitals":[{"id":"hp","label":"Health","value":"Char.Vitals.hp","max":"Char.Vitals.maxhp","color":"#d64550","gradient":true}],"layout":"horizontal"})");
  expect_failures<panes::VitalsConfig>({
      {R"({"layout":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"vitals":[{"gradient":1}]})", "invalid type: integer `1`, expected a boolean at line 1 column 24"},
      {R"({"vitals":[3]})", "invalid type: integer `3`, expected struct Vital at line 1 column 12"},
  });
  // A slot has one field, so in `[[],1]` the 1 is an extra value. The text reader stops on it at
  // column 16, while the value reader counts the whole array and reports length 2.
  expect_failures<panes::MapConfig>({
      {R"({"fields":[{"options":[{"label":7}]}]})",
       "invalid type: integer `7`, expected a string at line 1 column 33"},
      {R"({"fields":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"fields":[[[],1]]})", "trailing characters at line 1 column 16",
       "invalid length 2, expected fewer elements in array"},
  });
}

}  // namespace
