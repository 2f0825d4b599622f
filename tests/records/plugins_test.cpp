/*
 * Covers the records that tie plugins to a profile: capability names, approvals, wires with their
 * tagged destinations, and per-plugin rule overrides. Good inputs are compared with the record
 * they should give and with its compact text; bad ones must give the same complaint from text and
 * from a parsed value, apart from position and repeated keys. Nested records are read as part of
 * their parent, so one bad inner value fails the whole outer record.
 */
#include <gtest/gtest.h>

#include "plugin/capability.hpp"
#include "plugin/rules.hpp"
#include "profiles/profile_plugins.hpp"
#include "records/check.hpp"

namespace {

using namespace records_test;
using profiles::WireTo;

TEST(CapabilityRecord, NamesInDeclarationOrder) {
  // The list is written in the order it was read. It is not sorted into the order the unknown
  // variant message uses, which starts with `storage`.
  auto r = json::from_text<std::vector<plugin::Capability>>(
      R"(["send","echo","storage","gmcp","mssp","diagnostics"])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_compact(*r), R"(["send","echo","storage","gmcp","mssp","diagnostics"])");
  EXPECT_EQ(plugin::name(plugin::Capability::mssp), "mssp");
  EXPECT_EQ(plugin::capability_named("diagnostics"), plugin::Capability::diagnostics);
  // Lookup by name is case-sensitive and gives nullopt for a miss.
  EXPECT_EQ(plugin::capability_named("Send"), std::nullopt);
  expect_failures<std::vector<plugin::Capability>>({
      {R"(["send","net"])",
       "unknown variant `net`, expected one of `storage`, `echo`, `send`, `gmcp`, `mssp`, `diagnostics` at line 1 column 13"},
      {R"([1])", "invalid type: integer `1`, expected enum Capability at line 1 column 2"},
  });
}

TEST(ApprovalRecord, DefaultsAndBadInputs) {
  auto r = json::from_text<profiles::Approval>("{}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, profiles::Approval{});
  EXPECT_EQ(json::to_compact(*r),
            R"({"id":"","digest":"","version":"","seen":{"capabilities":[],"author":"","items":0,"scripts":false}})");
  // Keys are shuffled at both levels to show that each record writes its own fixed order, while
  // the capabilities keep the order of the input.
  expect_round_trip<profiles::Approval>(
      R"({"seen":{"scripts":true,"items":12,"capabilities":["send","gmcp"],"author":"Me"},"id":"p","digest":"0123456789ab","version":"1.2"})",
      R"({"id":"p","digest":"0123456789ab","version":"1.2","seen":{"capabilities":["send","gmcp"],"author":"Me","items":12,"scripts":true}})");
  // Leaving `seen` out gives its defaults, but an explicit null is refused. Counts must be whole
  // JSON numbers: `1.5` and the string `"3"` both fail instead of being converted.
  expect_failures<profiles::Approval>({
      {R"({"seen":null})", "invalid type: null, expected struct Seen at line 1 column 12"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", "ok"},
      {R"({"seen":{"items":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"seen":{"items":1.5}})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {R"({"seen":{"items":"3"}})", "invalid type: string \"3\", expected u64 at line 1 column 20"},
      {R"({"seen":{"capabilities":["net"]}})",
       "unknown variant `net`, expected one of `storage`, `echo`, `send`, `gmcp`, `mssp`, `diagnostics` at line 1 column 30"},
      {R"(["a","b","c",{},1])", "trailing characters at line 1 column 17",
       "invalid length 5, expected fewer elements in array"},
  });
}

TEST(WireRecord, DestinationsReadByTheirKind) {
  struct Case {
    const char* to;
    WireTo want;
  };
  // `kind` picks the variant wherever it stands in the object, so keys that come before it must be
  // kept until it is known. Keys of the other variant are ignored. In the array form the tag comes
  // first and the variant's fields follow in order, and the space in `" look"` is kept.
  const Case cases[] = {
      {R"({"command":"look","kind":"command"})", WireTo::Command{"look"}},
      {R"({"kind":"command","command":"x","plugin":"a","input":"b"})", WireTo::Command{"x"}},
      {R"({"kind":"input","input":"b","plugin":"a"})", WireTo::Input{"a", "b"}},
      {R"(["input","a","b"])", WireTo::Input{"a", "b"}},
      {R"(["command"," look"])", WireTo::Command{" look"}},
  };
  for (const Case& c : cases) {
    // The destination is wrapped in a wire, so it is read in the place where it occurs in a
    // profile.
    const std::string text = std::string(R"({"id":"w1","to":)") + c.to + "}";
    auto r = json::from_text<profiles::Wire>(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r->to, c.want) << text;
  }
  // Without `to` the wire still reads, and the default destination is written out in full with its
  // `kind`.
  auto bare = json::from_text<profiles::Wire>(R"({"from":"","output":"x"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->to, WireTo(WireTo::Command{""}));
  EXPECT_EQ(json::to_compact(*bare), R"({"id":"","from":"","output":"x","to":{"kind":"command","command":""}})");
  expect_round_trip<profiles::Wire>(
      R"({"to":{"input":"in","plugin":"p","kind":"input"},"output":"o","from":"f","id":"w"})",
      R"({"id":"w","from":"f","output":"o","to":{"kind":"input","plugin":"p","input":"in"}})");
}

TEST(WireRecord, BadDestinationsFailTheWire) {
  // Positions show when a fault is found. Problems with `kind` surface at once: its repeat in the
  // fifth case is reported at column 30, the end of the second key. A variant's own fields are
  // checked after the whole object is read, so a repeated `command` is reported at column 52, the
  // object's closing brace. Array lengths leave out the tag, so `["input","a"]` has length 1.
  expect_failures<profiles::Wire>({
      {R"({"to":{"plugin":"a","input":"b"}})", "missing field `kind` at line 1 column 31"},
      {R"({"to":{"kind":"input","plugin":"a"}})", "missing field `input` at line 1 column 35"},
      {R"({"to":{"kind":"input"}})", "missing field `plugin` at line 1 column 22"},
      {R"({"to":{"kind":"Command","command":"x"}})",
       "unknown variant `Command`, expected `input` or `command` at line 1 column 23"},
      {R"({"to":{"kind":"command","kind":"command","command":"x"}})",
       "duplicate field `kind` at line 1 column 30", "ok"},
      {R"({"to":{"kind":"command","command":"x","command":"y"}})",
       "duplicate field `command` at line 1 column 52", "ok"},
      {R"({"to":{"kind":true}})", "invalid type: boolean `true`, expected variant identifier at line 1 column 18"},
      {R"({"to":[]})", "missing field `kind` at line 1 column 7"},
      {R"({"to":["input","a"]})", "invalid length 1, expected struct variant WireTo::Input with 2 elements at line 1 column 19"},
      {R"({"to":["command"]})", "invalid length 0, expected struct variant WireTo::Command with 1 element at line 1 column 17"},
      {R"({"to":"look"})", "invalid type: string \"look\", expected internally tagged enum WireTo at line 1 column 12"},
      {R"({"to":null})", "invalid type: null, expected internally tagged enum WireTo at line 1 column 10"},
  });
}

TEST(PluginOverrideRecord, EditedRulesRoundTrip) {
  auto empty = json::from_text<profiles::PluginOverride>("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->edited.is_empty());
  EXPECT_EQ(json::to_compact(*empty),
            R"({"plugin":"","disabled":[],"enabled":[],"edited":{"triggers":[],"aliases":[],)"
            R"("timers":[],"macros":[],"variables":[],"panes":[]}})");
  // The variable name keeps its outer spaces. The pane gains its default fields on writing, and
  // rule lists left out of `edited` come back as empty arrays.
  expect_round_trip<profiles::PluginOverride>(
      R"({"plugin":"p","disabled":["a"],"enabled":["b"],"edited":{"variables":[{"name":" hp ","value":"1"}],)"
      R"("panes":[{"id":"p1","name":"Chat"}]}})",
      R"({"plugin":"p","disabled":["a"],"enabled":["b"],"edited":{"triggers":[],"aliases":[],"timers":[],)"
      R"("macros":[],"variables":[{"name":" hp ","value":"1"}],)"
      R"("panes":[{"id":"p1","name":"Chat","timestamps":false,"scrollback":0}]}})");
  // An edited trigger is held to the same required keys as a full one: with an id alone it fails
  // on `name`, so an override cannot hold a partial rule.
  expect_failures<profiles::PluginOverride>({
      {R"({"edited":{"triggers":[{"id":"t"}]}})", "missing field `name` at line 1 column 32"},
      {R"({"edited":{"panes":null}})", "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"disabled":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 15"},
  });
}

}  // namespace
