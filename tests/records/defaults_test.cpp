/*
 * Reads `{}` into a range of record types and pins what comes out: the default record with its
 * exact compact text, or the error naming the key missed first. The helper takes each defaultable
 * type through both readers, text and parsed value, so the two must agree on defaults. Types with
 * a required key have no empty form, so their messages are compared instead.
 */
#include <gtest/gtest.h>

#include "plugin/rules.hpp"
#include "profiles/profile.hpp"
#include "records/check.hpp"

namespace {

using namespace records_test;

// An empty object gives the record's defaults, or names its first required key.
template <class T>
void expect_empty_object(const std::string& written) {
  auto r = json::from_text<T>("{}");
  ASSERT_TRUE(r) << r.error();
  // Holds the reader to the struct's own initialisers: a default that differs between the two
  // fails here.
  EXPECT_TRUE(*r == T{});
  EXPECT_EQ(json::to_compact(*r), written);
  auto value = json::from_value<T>(nlohmann::json::object());
  ASSERT_TRUE(value) << value.error();
  EXPECT_TRUE(*value == T{});
}

TEST(RecordDefaults, EmptyObjectReadsAsTheDefaultRecord) {
  expect_empty_object<input::InputCfg>(R"({"stack_char":";","speedwalk_prefix":"."})");
  expect_empty_object<vars::Variable>(R"({"name":"","value":""})");
  expect_empty_object<panes::Pane>(R"({"id":"","name":"","timestamps":false,"scrollback":0})");
  expect_empty_object<panes::Vital>(
      R"({"id":"","label":"","value":"","max":"","color":"","gradient":false})");
  expect_empty_object<panes::VitalsConfig>(R"({"vitals":[],"layout":""})");
  expect_empty_object<panes::MapField>(R"({"label":"","path":""})");
  expect_empty_object<panes::MapSlot>(R"({"options":[]})");
  expect_empty_object<profiles::Seen>(R"({"capabilities":[],"author":"","items":0,"scripts":false})");
  // A wire without `to` gets a command destination with an empty command.
  expect_empty_object<profiles::Wire>(R"({"id":"","from":"","output":"","to":{"kind":"command","command":""}})");
  expect_empty_object<plugin::Rules>(
      R"({"triggers":[],"aliases":[],"timers":[],"macros":[],"variables":[],"panes":[]})");
}

TEST(RecordDefaults, EmptyObjectNamesTheFirstRequiredKey) {
  // A missing key is reported at the last character before the closing brace, which in `{}` is
  // column 1.
  EXPECT_EQ(from_text<trigger::Trigger>("{}"), "missing field `id` at line 1 column 1");
  EXPECT_EQ(from_text<trigger::Action>("{}"), "missing field `kind` at line 1 column 1");
  EXPECT_EQ(from_text<timer::Timer>("{}"), "missing field `id` at line 1 column 1");
  EXPECT_EQ(from_text<macros::Macro>("{}"), "missing field `id` at line 1 column 1");
  EXPECT_EQ(from_text<profiles::WireTo>("{}"), "missing field `kind` at line 1 column 1");
  EXPECT_EQ(from_text<profiles::Profile>("{}"), "missing field `name` at line 1 column 1");
  EXPECT_EQ(from_value<profiles::Profile>("{}"), "missing field `name`");
}

}  // namespace
