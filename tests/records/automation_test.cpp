/*
 * Tests how timers, macros and variables are read from JSON and written back. Each record is given
 * minimal, complete and faulty text, with the exact output or error message expected. Objects may
 * leave out fields that have defaults and may hold unknown ones; arrays give the fields by
 * position, in the order in which the object form writes them.
 */
#include <gtest/gtest.h>

#include "macros/record.hpp"
#include "records/check.hpp"
#include "timer/record.hpp"
#include "vars/record.hpp"

namespace {

using namespace records_test;

TEST(TimerRecord, MinimalObjectTakesTheDefaultsAndWritesWholeSecondsWithAFraction) {
  // Only the required fields are given, plus an unknown "note", which is accepted and absent from
  // the output. The interval 5 comes back as 5.0.
  auto r = json::from_text<timer::Timer>(
      R"({"id":"tm1","name":"Tick","interval_secs":5,"command":"look","note":"gone"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->enabled);
  EXPECT_EQ(r->mode, timer::Mode::every);
  EXPECT_FALSE(r->owner.has_value());
  EXPECT_EQ(json::to_compact(*r),
            R"({"id":"tm1","name":"Tick","group":"","enabled":true,"interval_secs":5.0,)"
            R"("command":"look","code":false,"mode":"every","at":"","one_shot":false,)"
            R"("delete_after":false,"vary":false,"max_secs":0.0})");
  // Every field differs from its default here, so one that was dropped in reading or writing could
  // not go unnoticed.
  expect_round_trip<timer::Timer>(
      R"({"id":"a","name":"b","group":"g","enabled":false,"interval_secs":0.25,"command":"x\ny",)"
      R"("code":true,"mode":"at","at":"07:30","one_shot":true,"delete_after":true,"vary":true,"max_secs":9.5})",
      R"({"id":"a","name":"b","group":"g","enabled":false,"interval_secs":0.25,"command":"x\ny",)"
      R"("code":true,"mode":"at","at":"07:30","one_shot":true,"delete_after":true,"vary":true,"max_secs":9.5})");
}

TEST(TimerRecord, BadInputsFailWithTheReadersMessages) {
  // Columns count from 1. In the first row the closing brace is byte 35 and the missing field is
  // reported at 34, the quote that ends "x". A duplicate is reported at the end of the repeated
  // key, before its value is read.
  expect_failures<timer::Timer>({
      {R"({"id":"a","name":"b","command":"x"})", "missing field `interval_secs` at line 1 column 34"},
      {R"({"interval_secs":1,"command":"x"})", "missing field `id` at line 1 column 32"},
      {R"({"id":"a","name":"b","interval_secs":1,"command":"x","mode":"At"})",
       "unknown variant `At`, expected `every` or `at` at line 1 column 64"},
      {R"({"id":"a","name":"b","interval_secs":"1","command":"x"})",
       "invalid type: string \"1\", expected f64 at line 1 column 40"},
      {R"({"id":"a","name":"b","interval_secs":1,"interval_secs":2,"command":"x"})",
       "duplicate field `interval_secs` at line 1 column 54", "ok"},
      {R"(["a","b","",true])", "invalid length 4, expected struct Timer with 13 elements at line 1 column 16"},
      {R"(["a","b","",true,1])", "invalid length 5, expected struct Timer with 13 elements at line 1 column 18"},
  });
  // Six elements are enough because command, the sixth, is the last required field; the other
  // seven take defaults. Four or five stop short of it and fail.
  auto six = json::from_text<timer::Timer>(R"(["a","b","",true,1,"x"])");
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->command, "x");
  EXPECT_EQ(six->max_secs, 0);
}

TEST(MacroRecord, DefaultsRoundTripAndBadInputs) {
  auto r = json::from_text<macros::Macro>(R"({"id":"mc1","name":"N","action":{"kind":"send","command":"n"}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->key, "");
  EXPECT_EQ(r->priority, 100);
  EXPECT_EQ(json::to_compact(*r),
            R"({"id":"mc1","name":"N","group":"","enabled":true,"key":"","priority":100,"stop":false,)"
            R"("delay_min":0.0,"delay_max":0.0,"action":{"kind":"send","command":"n"}})");
  // The array form needs all ten elements, because the required action comes last. Priority may be
  // negative.
  auto array = json::from_text<macros::Macro>(
      R"(["m","n","g",false,"Numpad8",-3,true,1,2,{"kind":"code","source":"x"}])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->key, "Numpad8");
  EXPECT_EQ(array->priority, -3);
  // 3000000000 is a valid integer but exceeds 2147483647, the largest i32, so it is refused and
  // not wrapped.
  expect_failures<macros::Macro>({
      {R"({"id":"m","name":"n","key":"KeyA"})", "missing field `action` at line 1 column 33"},
      {R"({"id":"m","name":"n","priority":3000000000,"action":{"kind":"gag"}})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 42"},
      {R"({"id":"m","id":"m","name":"n","action":{"kind":"gag"}})", "duplicate field `id` at line 1 column 14", "ok"},
      {R"(["m","n","g",false,"k",1,true,1,2])",
       "invalid length 9, expected struct Macro with 10 elements at line 1 column 33"},
      {"true", "invalid type: boolean `true`, expected struct Macro at line 1 column 4"},
  });
}

TEST(VariableRecord, DefaultsAndBadInputs) {
  EXPECT_EQ(json::from_text<vars::Variable>("{}").value(), vars::Variable{});
  // An unknown field is skipped whole, even when it holds an array, and the spaces around the name
  // are kept.
  EXPECT_EQ(json::from_text<vars::Variable>(R"({"name":" hp ","x":[1]})").value(), (vars::Variable{" hp ", ""}));
  // A variable may be read from an array, but it is written as an object.
  expect_round_trip<vars::Variable>(R"(["a","1"])", R"({"name":"a","value":"1"})");
  // With both fields read, the third element is met at column 10, where its opening quote stands.
  expect_failures<vars::Variable>({
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18", "ok"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["a","1","x"])", "trailing characters at line 1 column 10",
       "invalid length 3, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Variable at line 1 column 3"},
  });
}

}  // namespace
