/*
 * Covers trigger records with their tagged actions, and the small input settings record. Triggers
 * are checked from a minimal object up to the full key list, then for each action kind, for bad
 * values and for the array form. Triggers have required keys, and the required action comes last,
 * so their array form cannot be cut short. The input settings have a default for each field and
 * accept short arrays.
 */
#include <gtest/gtest.h>

#include "input/record.hpp"
#include "records/check.hpp"
#include "trigger/record.hpp"

namespace {

using namespace records_test;
using trigger::Action;
using trigger::Trigger;

// Holds only the four required keys, so any other value seen in the tests that use it is a
// default.
constexpr std::string_view minimal_trigger =
    R"({"id":"t1","name":"Hp","pattern":"^HP","action":{"kind":"gag"}})";

TEST(TriggerRecord, MinimalObjectTakesTheDefaultsAndWritesAllFourteenKeys) {
  auto r = json::from_text<Trigger>(minimal_trigger);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->enabled);
  EXPECT_FALSE(r->case_sensitive);
  EXPECT_EQ(r->match_type, trigger::MatchType::regex);
  EXPECT_EQ(r->priority, 100);
  EXPECT_FALSE(r->owner.has_value());
  // Delays are floating point and are written as `0.0`, while the integer priority has no decimal
  // point.
  EXPECT_EQ(json::to_compact(*r),
            R"({"id":"t1","name":"Hp","group":"","pattern":"^HP","enabled":true,)"
            R"("case_sensitive":false,"match_type":"regex","priority":100,"stop":false,)"
            R"("delay_min":0.0,"delay_max":0.0,"multiline":false,"prompt_only":false,)"
            R"("action":{"kind":"gag"}})");
}

TEST(TriggerRecord, EveryActionKindRoundTrips) {
  // Each text must already be in the writer's form, with `kind` first and then the variant's
  // fields in order, because it is also the expected output. The code case needs the `x`
  // delimiter: its source contains `)"`, which would end a plain raw string early. In the send
  // case the text holds a backslash and an n, which read as a real newline and are escaped again
  // on writing.
  const std::pair<const char*, Action> cases[] = {
      {R"({"kind":"gag"})", Action::Gag{}},
      {R"({"kind":"highlight","color":255})", Action::Highlight{255}},
      {R"({"kind":"send","command":"say hi\nlook"})", Action::Send{"say hi\nlook"}},
      {R"x({"kind":"code","source":"Send(\"x\")"})x", Action::Code{"Send(\"x\")"}},
      {R"({"kind":"route","pane":"Chat","keep":true})", Action::Route{"Chat", true}},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::from_text<Action>(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, want) << text;
    EXPECT_EQ(json::to_compact(*r), text);
  }
  // The whole number 2 is accepted for a delay and comes back as `2.0`. The pattern's doubled
  // backslash reads as one backslash before the n, not as a newline. The unknown `comment` key is
  // dropped.
  expect_round_trip<Trigger>(
      R"({"action":{"keep":false,"pane":"P","kind":"route"},"pattern":"a\\nb","name":"N","id":"I",)"
      R"("priority":-5,"delay_min":2,"delay_max":0.5,"match_type":"plain","multiline":true,"comment":"x"})",
      R"({"id":"I","name":"N","group":"","pattern":"a\\nb","enabled":true,"case_sensitive":false,)"
      R"("match_type":"plain","priority":-5,"stop":false,"delay_min":2.0,"delay_max":0.5,)"
      R"("multiline":true,"prompt_only":false,"action":{"kind":"route","pane":"P","keep":false}})");
}

TEST(TriggerRecord, BadInputsFailWithTheReadersMessages) {
  // 35 characters long, with the three required keys before the action, so what a case appends
  // starts at column 36.
  const std::string head = R"({"id":"t","name":"n","pattern":"p",)";
  // Values inside the action are checked once its object is complete, so colour 256 is reported at
  // column 76, the action's closing brace. A top-level number such as priority 2147483648, one
  // above the i32 maximum, is reported at its own last digit, column 56. After nlohmann merges a
  // repeated key the value reader goes on to the next fault, so the two `kind` keys give a missing
  // `command` there.
  expect_failures<Trigger>({
      {R"({"id":"t","name":"n","pattern":"p"})", "missing field `action` at line 1 column 34"},
      {R"({"pattern":"p","action":{"kind":"gag"}})", "missing field `id` at line 1 column 38"},
      {R"({"id":"t","id":"u"})", "duplicate field `id` at line 1 column 14", "missing field `name`"},
      {head + R"("action":{"kind":"highlight"}})",
       "missing field `color` at line 1 column 64"},
      {head + R"("action":{"kind":"highlight","color":256}})",
       "invalid value: integer `256`, expected u8 at line 1 column 76"},
      {head + R"("action":{"kind":"highlight","color":-1}})",
       "invalid value: integer `-1`, expected u8 at line 1 column 75"},
      {head + R"("action":{"kind":"route","keep":true}})", "missing field `pane` at line 1 column 72"},
      {head + R"("action":{"kind":"flash"}})",
       "unknown variant `flash`, expected one of `gag`, `highlight`, `send`, `code`, `route` at line 1 column 59"},
      {head + R"("action":{"command":"x"}})", "missing field `kind` at line 1 column 58"},
      {head + R"("action":{"kind":"send","kind":"send"}})", "duplicate field `kind` at line 1 column 65", "missing field `command`"},
      {head + R"("action":"gag"})",
       "invalid type: string \"gag\", expected internally tagged enum Action at line 1 column 49"},
      {head + R"("priority":1.5,"action":{"kind":"gag"}})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 49"},
      {head + R"("priority":2147483648,"action":{"kind":"gag"}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 56"},
      {head + R"("match_type":"Regex","action":{"kind":"gag"}})",
       "unknown variant `Regex`, expected `regex` or `plain` at line 1 column 55"},
      {head + R"("enabled":null,"action":{"kind":"gag"}})",
       "invalid type: null, expected a boolean at line 1 column 49"},
      {head + R"("delay_min":"1","action":{"kind":"gag"}})",
       "invalid type: string \"1\", expected f64 at line 1 column 50"},
      {"7", "invalid type: integer `7`, expected struct Trigger at line 1 column 1"},
  });
}

TEST(TriggerRecord, ArrayFormNeedsAllFourteenValues) {
  // Values for every field before `action`, in record order; the bracket is left open so each case
  // can finish the array.
  const std::string thirteen = R"(["t","n","","p",true,false,"regex",100,false,0,0,false,false)";
  // The action may itself be an array, with its tag first: `["send","look"]` is a send with the
  // command `look`.
  auto r = json::from_text<Trigger>(thirteen + R"(,["send","look"]])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->action, Action(Action::Send{"look"}));
  // Thirteen values fail although twelve or fewer would not help either: `action` is required and
  // last, so no shorter array can reach it. In the route case the tag is left out of the count, so
  // `["route","p"]` has one of the two values it needs.
  expect_failures<Trigger>({
      {thirteen + "]", "invalid length 13, expected struct Trigger with 14 elements at line 1 column 60"},
      {thirteen + R"(,["gag"],1])", "trailing characters at line 1 column 70",
       "invalid length 15, expected fewer elements in array"},
      {thirteen + R"(,["route","p"]])",
       "invalid length 1, expected struct variant Action::Route with 2 elements at line 1 column 74"},
  });
}

TEST(TriggerRecord, OneBadRecordFailsTheWholeList) {
  // The bad trigger sits between two good ones, so a reader that skipped it or returned the part
  // read so far would be caught. string_view has no `+` with std::string here, hence the
  // conversions.
  const std::string list = std::string("[") + std::string(minimal_trigger) + "," +
                           R"({"id":"2","name":"n","pattern":"p","action":{"kind":"flash"}})" + "," +
                           std::string(minimal_trigger) + "]";
  EXPECT_EQ(from_value<std::vector<Trigger>>(list),
            "unknown variant `flash`, expected one of `gag`, `highlight`, `send`, `code`, `route`");
  // An empty object is not taken for an empty list.
  EXPECT_EQ(from_value<std::vector<Trigger>>("{}"), "invalid type: map, expected a sequence");
}

TEST(TriggerRecord, MatchTypeAlsoReadsAsASingleKeyObject) {
  // An enum without data may be given as its name or as an object whose single key is that name
  // with a null value. Here `{"plain":null}` means the same as `"plain"`.
  auto r = json::from_text<Trigger>(
      R"({"id":"t","name":"n","pattern":"p","match_type":{"plain":null},"action":{"kind":"gag"}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->match_type, trigger::MatchType::plain);
}

TEST(InputCfgRecord, DefaultsArrayFormAndBadInputs) {
  EXPECT_EQ(json::from_text<input::InputCfg>("{}").value(), input::InputCfg{});
  auto only_prefix = json::from_text<input::InputCfg>(R"({"speedwalk_prefix":""})");
  // An empty string that is given stays empty; the default `.` is used only when the key is
  // absent.
  EXPECT_EQ(only_prefix.value(), (input::InputCfg{";", ""}));
  // A one-value array sets the stack character and leaves the prefix at its default.
  EXPECT_EQ(json::from_text<input::InputCfg>(R"(["#"])").value(), (input::InputCfg{"#", "."}));
  expect_round_trip<input::InputCfg>(R"({"speedwalk_prefix":"/","stack_char":"|","x":1})",
                                     R"({"stack_char":"|","speedwalk_prefix":"/"})");
  // An extra array value is reported where it begins: in the last case the `"x"` starts at column
  // 10. The value reader has no position to give and reports the full length, 3.
  expect_failures<input::InputCfg>({
      {"null", "invalid type: null, expected struct InputCfg at line 1 column 4"},
      {R"({"stack_char":1})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"stack_char":";","stack_char":";"})", "duplicate field `stack_char` at line 1 column 30", "ok"},
      {R"([";",".","x"])", "trailing characters at line 1 column 10",
       "invalid length 3, expected fewer elements in array"},
  });
}

}  // namespace
