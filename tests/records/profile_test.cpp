/*
 * Tests the whole profile record, first against a fixture file that must survive reading and
 * writing unchanged, then against small inline inputs. The inline cases fix the defaults, the key
 * order of the output, the messages for bad input and the looser forms the reader accepts. Field
 * order matters throughout, since it sets both the written text and the meaning of the array form.
 * Adding or moving a profile field therefore means updating the fixture, the expected strings and
 * the 32-value array together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "profiles/profile.hpp"
#include "records/check.hpp"

namespace {

using namespace records_test;
using profiles::Profile;

std::string fixture(const char* name) {
  // Binary mode stops newline translation, which would break the byte comparison on Windows. A
  // file that cannot be opened gives an empty string, so the caller fails with the reader's end of
  // input message.
  std::ifstream in(std::string(BRASK_SOURCE_DIR) + "/tests/records/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProfileRecord, FullWorldRoundTripsByteForByte) {
  const std::string file = fixture("world.json");
  auto world = json::from_text<Profile>(file);
  ASSERT_TRUE(world) << world.error();
  // Every nested record is filled, so nothing in the fixture rests on a default.
  EXPECT_EQ(world->schema, 1u);
  EXPECT_FALSE(world->triggers.empty());
  EXPECT_FALSE(world->aliases.empty());
  EXPECT_FALSE(world->timers.empty());
  EXPECT_FALSE(world->macros.empty());
  EXPECT_FALSE(world->variables.empty());
  EXPECT_FALSE(world->map.fields.empty());
  EXPECT_FALSE(world->vitals.vitals.empty());
  EXPECT_FALSE(world->panes.empty());
  EXPECT_FALSE(world->approved_plugins.empty());
  // An empty override list makes `at` throw, which fails the test instead of reading past the end.
  EXPECT_FALSE(world->plugin_overrides.at(0).edited.is_empty());
  EXPECT_EQ(world->wires.size(), 2u);
  EXPECT_TRUE(world->encoding && world->palette && world->theme);
  // The comparison covers indentation, key order, number format and the end of the file, so a
  // fixture saved with different spacing fails even if its data is the same.
  EXPECT_EQ(json::to_pretty(*world), file);

  // The page's form: compact, and read back from a parsed value whose keys nlohmann sorted.
  const std::string compact = json::to_compact(*world);
  // Line breaks inside strings must come out escaped, so a raw newline here could only be layout.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  auto from_page = json::from_value<Profile>(nlohmann::json::parse(compact));
  ASSERT_TRUE(from_page) << from_page.error();
  EXPECT_EQ(*from_page, *world);
  EXPECT_EQ(json::to_pretty(*from_page), file);
}

TEST(ProfileRecord, NameHostAndPortAloneTakeEveryDefault) {
  auto r = json::from_text<Profile>(R"({"name":"A","host":"h","port":4000})");
  ASSERT_TRUE(r) << r.error();
  // A file with no `schema` reads as 0, which keeps it distinct from the fixture's 1.
  EXPECT_EQ(r->schema, 0u);
  // These two flags default to true, unlike the other booleans in the record, so a reader that
  // fell back to false for a missing flag would fail here.
  EXPECT_TRUE(r->prompt_marks);
  EXPECT_TRUE(r->auto_reconnect);
  EXPECT_EQ(r->input, input::InputCfg{});
  // Unset optionals are empty in the record but are still written, as null, so the compact text
  // lists every key.
  EXPECT_FALSE(r->encoding || r->palette || r->theme);
  EXPECT_EQ(json::to_compact(*r),
            R"({"schema":0,"name":"A","link":"","host":"h","port":4000,"auto_login":false,"tls":false,)"
            R"("tls_pin":"","login_commands":"","triggers":[],"aliases":[],"timers":[],"mud":"",)"
            R"("macros":[],"respect_numlock":false,"variables":[],)"
            R"("map":{"id":"","name":"","exits":"","environment":"","desc":"","area":"","shape":"","fields":[]},)"
            R"("vitals":{"vitals":[],"layout":""},"panes":[],"disabled_plugins":[],"approved_plugins":[],)"
            R"("plugin_overrides":[],"wires":[],"log_session":false,"log_timestamps":false,"prompt_marks":true,)"
            R"("encoding":null,"auto_reconnect":true,"reconnect_login":false,)"
            R"("input":{"stack_char":";","speedwalk_prefix":"."},"palette":null,"theme":null})");
  const std::string pretty = json::to_pretty(*r);
  // The 16 characters are the brace, the newline, two spaces, the eight of `"schema"`, the colon,
  // a space, the 0 and the comma. That fixes the indent at two. The text also ends at the closing
  // brace, with no newline after it.
  EXPECT_EQ(pretty.substr(0, 16), "{\n  \"schema\": 0,");
  EXPECT_EQ(pretty.back(), '}');
}

TEST(ProfileRecord, BadInputsFailWithTheReadersMessages) {
  // One value for each of the 32 fields, in order and without the closing bracket, so a case can
  // close it or append a 33rd value.
  const std::string thirty_two =
      R"([0,"A","","h",1,false,false,"","",[],[],[],"",[],false,[],{},{},[],[],[],[],[],false,false,true,null,true,false,{},null,null)";
  // An array may stop once the required fields are covered. Port is the fifth, so four values fail
  // with length 4. Unknown keys are skipped but still count towards nesting: the text before the
  // brackets is 36 characters, so column 163 is the 127th `[`, or level 128 with the outer object.
  // "not JSON" marks inputs nlohmann itself refuses, and `ok` as a text message marks an input
  // that must be read.
  expect_failures<Profile>({
      {"", "EOF while parsing a value at line 1 column 0", "not JSON"},
      {" \n\t", "EOF while parsing a value at line 2 column 1", "not JSON"},
      {"{}", "missing field `name` at line 1 column 1"},
      {R"({"name":"A","host":"h"})", "missing field `port` at line 1 column 22"},
      {R"({"host":"h"})", "missing field `name` at line 1 column 11"},
      {R"({"name":"A","host":"h","port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 35"},
      {R"({"name":"A","host":"h","port":"23"})", "invalid type: string \"23\", expected u16 at line 1 column 34"},
      {R"({"name":"A","host":"h","port":4000.0})",
       "invalid type: floating point `4000.0`, expected u16 at line 1 column 36"},
      {R"({"schema":4294967296,"name":"A","host":"h","port":1})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"name":"A","host":"h","port":1,"tls_pin":null})", "invalid type: null, expected a string at line 1 column 46"},
      {R"({"name":"A","host":"h","port":1,"triggers":null})", "invalid type: null, expected a sequence at line 1 column 47"},
      {R"({"Name":"A","host":"h","port":1})", "missing field `name` at line 1 column 31"},
      {R"({"name":"A","name":"B","host":"h","port":1})", "duplicate field `name` at line 1 column 18", "ok"},
      {R"({"name":"A","host":"h","port":1}{})", "trailing characters at line 1 column 33", "not JSON"},
      {R"({"name":"A","host":"h","port":1,"palette":{"fg":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 49"},
      {R"({"name":"A","host":"h","port":1,"map":[]})", "ok"},
      {R"({"name":"A","host":"h","port":1,"map":"x"})", "invalid type: string \"x\", expected struct MapConfig at line 1 column 41"},
      {R"({"name":"A","host":"h","port":1,"input":null})", "invalid type: null, expected struct InputCfg at line 1 column 44"},
      {"[1]", "invalid length 1, expected struct Profile with 32 elements at line 1 column 2"},
      {R"([1,"A",""])", "invalid length 3, expected struct Profile with 32 elements at line 1 column 9"},
      {R"([1,"A","","h"])", "invalid length 4, expected struct Profile with 32 elements at line 1 column 13"},
      {R"(["A"])", "invalid type: string \"A\", expected u32 at line 1 column 4"},
      {thirty_two + ",1]", "trailing characters at line 1 column 126",
       "invalid length 33, expected fewer elements in array"},
      {"{\n  \"name\": \"A\",\n  \"host\": \"h\",\n  \"port\": 1,\n  \"triggers\": [\n    {\"id\": 1}\n  ]\n}",
       "invalid type: integer `1`, expected a string at line 6 column 12"},
      {"{\"name\":\"A\",\"host\":\"h\",\"port\":1,\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded at line 1 column 163", "recursion limit exceeded"},
  });
  // The same array closed after 32 values reads, so the failure above comes from the extra value
  // alone.
  EXPECT_EQ(from_text<Profile>(thirty_two + "]"), "ok");
}

TEST(ProfileRecord, ReadingAcceptsWhatTheFormatAllows) {
  // Five values reach the port, the last required field, and the rest take their defaults:
  // `auto_reconnect` is true though the array never mentions it.
  auto five = json::from_text<Profile>(R"([1, "A", "", "h", 23])");
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->name, "A");
  EXPECT_EQ(five->port, 23);
  EXPECT_TRUE(five->auto_reconnect);
  // Keys may come in any order, a null optional reads as unset, port 0 is in range and a final
  // newline is allowed. The unknown `note` is read past and lost on writing.
  auto spare = json::from_text<Profile>(
      "{\"encoding\":null,\"theme\":\"light\",\"port\":0,\"host\":\"h\",\"name\":\"A\",\"note\":[1]}\n");
  ASSERT_TRUE(spare) << spare.error();
  EXPECT_FALSE(spare->encoding.has_value());
  EXPECT_EQ(spare->theme, "light");
  EXPECT_EQ(json::to_compact(*spare).find("note"), std::string::npos);
  // nlohmann keeps the last of two equal keys, so the record gets B. The text reader sees both
  // keys and refuses the same input.
  auto repeated = json::from_value<Profile>(nlohmann::ordered_json::parse(R"({"name":"A","host":"h","port":1,"name":"B"})"));
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->name, "B");
}

}  // namespace
