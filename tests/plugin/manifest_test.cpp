/*
 * Takes manifest JSON through read_manifest and back out through manifest_compact and
 * manifest_pretty. The tests fix which keys are required, which are skipped, what the errors say
 * and where they point, and the exact bytes written. Reading and validating are separate steps: a
 * text can read well and still be refused by validate.
 */
#include "plugin/manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "plugin/load.hpp"

namespace {

// Opened as binary so that line ends reach the byte comparison unchanged. A file that cannot be
// opened gives an empty string, which the caller has to check for.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BRASK_SOURCE_DIR) + "/tests/plugin/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PluginManifest, MinimalManifestReadsWithDefaults) {
  // These three keys are enough for the reader; the rest take their defaults.
  auto m = plugin::read_manifest(R"({"id":"a","name":"A","version":"1"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, "a");
  EXPECT_FALSE(m->panel);
  EXPECT_EQ(m->lua, "");
  EXPECT_TRUE(m->rules.is_empty());
  EXPECT_TRUE(m->outputs.empty() && m->inputs.empty() && m->targets.empty());
  // The manifest that has just been read is refused here, because a plugin must bring a panel, a
  // script or rules.
  auto checked = plugin::validate(*m);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().shown(),
            "that plugin's manifest is not valid: it has no panel, no script and no rules");
}

TEST(PluginManifest, ReaderRefusals) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"no version", "{\"id\":\"a\",\n\"name\":\"A\"}", "missing field `version` at line 2 column 10"},
      {"duplicate", R"({"id":"a","id":"b","name":"A","version":"1"})", "duplicate field `id` at line 1 column 14"},
      {"unknown capability", R"({"id":"a","name":"A","version":"1","capabilities":["storage","net"]})",
       "unknown variant `net`, expected one of `storage`, `echo`, `send`, `gmcp`, `mssp`, "
       "`diagnostics` at line 1 column 66"},
      {"panel without html", R"({"id":"a","name":"A","version":"1","panel":{"title":"T"}})",
       "missing field `html` at line 1 column 55"},
      {"signal without id", R"({"id":"a","name":"A","version":"1","outputs":[{"label":"x"}]})",
       "missing field `id` at line 1 column 58"},
  };
  for (const auto& c : cases) {
    auto m = plugin::read_manifest(c.text);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error(), c.error) << c.what;
  }
  // Type errors and syntax errors carry a position whatever their wording.
  const char* positioned[] = {
      R"({"id":"a","name":"A","version":"1","lua":null})",
      R"({"id":"a","name":"A","version":"1","rules":null})",
      R"({"id":"a","name":"A","version":"1","capabilities":null})",
      R"({"id":"a","name":"A","version":"1","targets":[1]})",
      R"({"id":"a","name":"A","version":"1"} x)",
      R"({"id":"a","name":"A","version":"1",)",
      R"([])",
  };
  for (const char* text : positioned) {
    auto m = plugin::read_manifest(text);
    ASSERT_FALSE(m) << text;
    // The texts have no line breaks, so the line is 1 in each; the column and the wording are left
    // open.
    EXPECT_NE(m.error().find(" at line 1 column "), std::string::npos) << text << " -> " << m.error();
  }
}

TEST(PluginManifest, ComputedKeysAndNullPanelAreNotRead) {
  // A null panel means no panel, although null is refused for lua, rules and capabilities. The
  // digest appears twice and with a wrong type, and messages has a wrong shape, yet neither is an
  // error because their values are skipped. The capabilities come last to show that reading goes
  // on properly after them.
  auto m = plugin::read_manifest(
      R"({"id":"a","name":"A","version":"1","panel":null,"digest":[1,2],"messages":{"en":5},)"
      R"("digest":"again","capabilities":["storage"]})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->panel);
  EXPECT_EQ(m->digest, "");
  EXPECT_TRUE(m->messages.empty());
  EXPECT_EQ(m->capabilities, std::vector<plugin::Capability>{plugin::Capability::storage});
}

TEST(PluginManifest, WritesTheFileFormAndReadsBackToTheSameBytes) {
  const std::string text = fixture("full-manifest.json");
  // Without this check a missing fixture would show up as a confusing parse error.
  ASSERT_FALSE(text.empty());
  auto m = plugin::read_manifest(text);
  ASSERT_TRUE(m) << m.error();
  // The fixture has to be in the writer's own layout, down to spacing and key order; a change to
  // either means changing the fixture too.
  EXPECT_EQ(plugin::manifest_pretty(*m), text);
  auto again = plugin::read_manifest(plugin::manifest_compact(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

TEST(PluginManifest, WrittenFormsKeyOrderMessagesAndPanel) {
  plugin::Manifest m;
  m.id = "x";
  m.name = "X";
  m.version = "1";
  m.capabilities = {plugin::Capability::send, plugin::Capability::diagnostics};
  m.digest = "0123456789ab";
  // Empty values are still written, as null, "" or [], with one exception: messages is left out
  // while there are none.
  EXPECT_EQ(plugin::manifest_compact(m),
            R"({"id":"x","name":"X","version":"1","author":"","description":"","panel":null,)"
            R"("lua":"","rules":{"triggers":[],"aliases":[],"timers":[],"macros":[],)"
            R"("variables":[],"panes":[]},"capabilities":["send","diagnostics"],)"
            R"("digest":"0123456789ab","outputs":[],"inputs":[],"targets":[]})");
  // Filled out of order on purpose: the output has de before pt-BR, and a before b.
  m.messages = {{"pt-BR", {{"b", "2"}, {"a", "1"}}}, {"de", {{"k", "v"}}}};
  m.panel = plugin::PanelSpec{"T", "panel.html", "", "panel.js"};
  const std::string compact = plugin::manifest_compact(m);
  // The panel has no CSS, and its key is written all the same, with an empty string.
  EXPECT_NE(compact.find(R"("panel":{"title":"T","html":"panel.html","css":"","js":"panel.js"})"),
            std::string::npos);
  EXPECT_NE(compact.find(R"("digest":"0123456789ab","messages":{"de":{"k":"v"},"pt-BR":{"a":"1","b":"2"}},"outputs")"),
            std::string::npos);
  const std::string pretty = plugin::manifest_pretty(m);
  // Sixteen characters reach just into the second line, enough to fix the two-space indent and the
  // space after the colon.
  EXPECT_EQ(pretty.substr(0, 16), "{\n  \"id\": \"x\",\n ");
  // The text ends at the brace, with no line break after it.
  EXPECT_EQ(pretty.back(), '}');
  EXPECT_NE(pretty.find("\"outputs\": [],"), std::string::npos);
}
