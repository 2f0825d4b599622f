/*
 * Checks how a plugin folder becomes a manifest, and which message each kind of bad folder gives.
 * The first test calls validate on manifests built in memory; the others write real folders and
 * call load, which reads plugin.json, checks it, and works out capabilities, digest and messages
 * from the code and the locale files. Both tables compare the complete shown text, so the wording
 * and the order of the checks are fixed here too.
 */
#include "plugin/load.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "plugin/digest.hpp"
#include "plugin/folder_fixture.hpp"

namespace fs = std::filesystem;
using plugin::Manifest;
using plugin_test::Folder;

namespace {

// Starts the messages that blame what the manifest says. Those about a missing, oversized or
// unreadable plugin.json, or about the size of the folder, do not carry it.
const std::string invalid = "that plugin's manifest is not valid: ";

// Gives the three required fields plus the text passed in. That text follows a comma, so it must
// hold at least one complete field; passing something other than Lua leaves the plugin without a
// script unless the text names one too.
std::string manifest(const std::string& extra = R"("lua":"plugin.lua")") {
  return R"({"id":"demo","name":"Demo","version":"1",)" + extra + "}";
}

// Passes validation as it stands, because a Lua name is enough even though no such file exists:
// validate gets only the manifest and no folder.
Manifest valid_manifest() {
  Manifest m;
  m.id = "demo";
  m.name = "Demo";
  m.version = "1";
  m.lua = "plugin.lua";
  return m;
}

}  // namespace

TEST(PluginValidate, ChecksInOrderWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(Manifest&)> change;
    std::string error;  // empty: valid
  };
  // Where several things are wrong, the case shows which one is reported: a bad id comes before a
  // long name, a long name before a long version, and too many outputs before too many timers.
  // Limits are inclusive: an id of 64 bytes and 500 panes pass, 65 and 501 do not. Blank means
  // white space in the Unicode sense, so the ideographic space alone is no name either. One of
  // Lua, panel or rules is enough to make a plugin.
  const Case cases[] = {
      {"valid", [](Manifest&) {}, ""},
      {"empty id", [](Manifest& m) { m.id = ""; }, "its id is missing or too long"},
      {"65-byte id", [](Manifest& m) { m.id = std::string(65, 'a'); }, "its id is missing or too long"},
      {"64-byte id", [](Manifest& m) { m.id = std::string(64, 'a'); }, ""},
      {"upper case id", [](Manifest& m) { m.id = "Demo"; },
       "its id may only use lowercase letters, digits and dashes"},
      {"long name first", [](Manifest& m) { m.name = std::string(201, 'n'); m.version = std::string(201, 'v'); m.id = "X"; },
       "its id may only use lowercase letters, digits and dashes"},
      {"201-byte name", [](Manifest& m) { m.name = std::string(201, 'n'); m.version = std::string(201, 'v'); },
       "its name is too long"},
      {"201-byte version", [](Manifest& m) { m.version = std::string(201, 'v'); }, "its version is too long"},
      {"201-byte author", [](Manifest& m) { m.author = std::string(201, 'a'); }, "its author is too long"},
      {"blank name", [](Manifest& m) { m.name = "   "; }, "it has no name"},
      {"blank name, unicode", [](Manifest& m) { m.name = "\xE3\x80\x80"; }, "it has no name"},
      {"long description", [](Manifest& m) { m.description = std::string(2001, 'd'); }, "its description is too long"},
      {"blank panel title", [](Manifest& m) { m.panel = plugin::PanelSpec{" ", "p.html", "", ""}; },
       "its panel needs a title"},
      {"long panel title", [](Manifest& m) { m.panel = plugin::PanelSpec{std::string(201, 't'), "p.html", "", ""}; },
       "its panel needs a title"},
      {"blank panel html", [](Manifest& m) { m.panel = plugin::PanelSpec{"T", " ", "", ""}; },
       "its panel needs an HTML file"},
      {"panel alone is enough", [](Manifest& m) { m.lua = ""; m.panel = plugin::PanelSpec{"T", "p.html", "", ""}; }, ""},
      {"nothing at all", [](Manifest& m) { m.lua = ""; }, "it has no panel, no script and no rules"},
      {"rules alone are enough", [](Manifest& m) { m.lua = ""; m.rules.variables.push_back({}); }, ""},
      {"signal without id", [](Manifest& m) { m.outputs = {{"", "x"}}; },
       "one of its outputs or inputs has no id, or too long a one"},
      {"signal id with a space", [](Manifest& m) { m.outputs = {{"ok_1-A", ""}}; m.inputs = {{"a b", ""}}; },
       "\"a b\" is not a usable output or input id"},
      {"signal label", [](Manifest& m) { m.inputs = {{"a", std::string(201, 'l')}}; },
       "one of its output or input labels is too long"},
      {"501 outputs reported first", [](Manifest& m) { m.outputs.assign(501, {"o", ""}); m.rules.timers.resize(501); },
       "it has too many outputs"},
      {"501 timers", [](Manifest& m) { m.rules.timers.resize(501); }, "it has too many timers"},
      {"500 panes", [](Manifest& m) { m.rules.panes.resize(500); }, ""},
      {"501 panes", [](Manifest& m) { m.rules.panes.resize(501); }, "it has too many panes"},
  };
  for (const auto& c : cases) {
    // Starting afresh for each case keeps one change from reaching the next.
    Manifest m = valid_manifest();
    c.change(m);
    auto st = plugin::validate(m);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.what << ": " << st.error().shown();
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().shown(), invalid + c.error) << c.what;
    }
  }
}

// The counts include plugin.json and plugin.lua, so 198 more files make exactly 200 and 199 make
// 201. The case with links already has 200 real files; one counted link or empty folder would tip
// it over. For the size, plugin.lua is empty and data.bin takes what plugin.json leaves of the
// limit, so the sum is exactly the maximum, and one byte more is refused.
TEST(PluginLoad, FolderCases) {
  // This folder and at_limit are captured by reference in the cases below, so they must be
  // declared before them and outlive them.
  Folder outside;
  outside.write("secret.lua", "Send('x')");
  outside.write("big.bin", "");
  // Setting the size gives a big file without writing its bytes. At 9,000,000 it is larger than 8
  // MiB, which is 8,388,608, so the case that links to it would fail if the loader counted the
  // target.
  fs::resize_file(outside / "big.bin", 9'000'000);
  std::string at_limit = manifest();
  // Trailing spaces are legal in JSON, so the padded manifest still parses at exactly the limit,
  // and one more space is enough to pass it.
  at_limit += std::string(plugin::max_manifest_bytes - at_limit.size(), ' ');

  struct Case {
    const char* what;
    std::function<void(const Folder&)> fill;
    std::string shown;  // empty: loads
  };
  // The manifest must be a regular file: a link is refused even when its target lies in the same
  // folder. Its content is validated before the files it names are looked up, so a manifest
  // without panel, script and rules gets that message first. An empty css name means there is no
  // such file, while a css or js name that is given must resolve. HTML that is not UTF-8 is
  // searched for a script tag as if it were empty, so that case loads in spite of its tag.
  const Case cases[] = {
      {"no manifest", [](const Folder& f) { f.write("plugin.lua", ""); }, "that plugin has no manifest"},
      {"manifest at its size", [&](const Folder& f) { f.write("plugin.json", at_limit); f.write("plugin.lua", ""); }, ""},
      {"manifest past its size", [&](const Folder& f) { f.write("plugin.json", at_limit + " "); f.write("plugin.lua", ""); },
       "that plugin's manifest is too large"},
      {"manifest is a link", [](const Folder& f) { f.write("real.json", manifest()); f.link(f / "real.json", "plugin.json"); f.write("plugin.lua", ""); },
       "that plugin's manifest could not be read: plugin.json is a symbolic link"},
      {"manifest is a FIFO", [](const Folder& f) { f.fifo("plugin.json"); },
       "that plugin's manifest could not be read: plugin.json is not a regular file"},
      {"manifest is a folder", [](const Folder& f) { f.dir("plugin.json"); },
       "that plugin's manifest could not be read: Is a directory"},
      {"manifest not UTF-8", [](const Folder& f) { f.write("plugin.json", manifest("\"author\":\"\xff\"")); },
       "that plugin's manifest could not be read: stream did not contain valid UTF-8"},
      {"missing version", [](const Folder& f) { f.write("plugin.json", R"({"id":"a","name":"A"})"); },
       invalid + "missing field `version` at line 1 column 20"},
      {"checks before files", [](const Folder& f) { f.write("plugin.json", R"({"id":"a","name":"A","version":"1"})"); },
       invalid + "it has no panel, no script and no rules"},
      {"lua missing", [](const Folder& f) { f.write("plugin.json", manifest()); },
       invalid + "its lua file is missing or outside the plugin"},
      {"lua climbs out", [](const Folder& f) { f.write("plugin.json", manifest(R"("lua":"../x/plugin.lua")")); },
       invalid + "its lua file is missing or outside the plugin"},
      {"lua absolute outside", [&](const Folder& f) { f.write("plugin.json", manifest("\"lua\":\"" + (outside / "secret.lua").string() + "\"")); },
       invalid + "its lua file is missing or outside the plugin"},
      {"lua links outside", [&](const Folder& f) { f.write("plugin.json", manifest()); f.link(outside / "secret.lua", "plugin.lua"); },
       invalid + "its lua file is missing or outside the plugin"},
      {"lua down and up", [](const Folder& f) { f.write("plugin.json", manifest(R"("lua":"sub/../plugin.lua")")); f.write("plugin.lua", ""); f.dir("sub"); }, ""},
      {"css empty", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html"})")); f.write("p.html", "<p>"); }, ""},
      {"css missing", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html","css":"p.css"})")); f.write("p.html", ""); },
       invalid + "its panel css file is missing or outside the plugin"},
      {"script missing", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html","js":"p.js"})")); f.write("p.html", ""); },
       invalid + "its panel script file is missing or outside the plugin"},
      {"html missing", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html"})")); },
       invalid + "its panel html file is missing or outside the plugin"},
      {"script tag", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html"})")); f.write("p.html", "<div><SCRIPT type=\"module\">x()</SCRIPT>"); },
       invalid + "its panel HTML has a <script> block, which will not run. Move that code into a panel.js file and name it in the manifest."},
      {"escaped script tag", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html"})")); f.write("p.html", "&lt;script&gt;"); }, ""},
      {"html not UTF-8 is checked as empty", [](const Folder& f) { f.write("plugin.json", manifest(R"("panel":{"title":"T","html":"p.html"})")); f.write("p.html", "\xff<script>"); }, ""},
      {"200 files", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); for (int i = 0; i < 198; ++i) f.write("sub/f" + std::to_string(i), ""); }, ""},
      {"201 files", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); for (int i = 0; i < 199; ++i) f.write("sub/f" + std::to_string(i), ""); },
       "that plugin has too many files"},
      {"links and empty folders count nothing", [&](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); f.dir("empty/deeper"); f.link(outside / "big.bin", "big"); f.link(outside.path(), "outside"); for (int i = 0; i < 198; ++i) f.write("f" + std::to_string(i), ""); }, ""},
      {"FIFOs count as files", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); for (int i = 0; i < 199; ++i) f.fifo("q" + std::to_string(i)); },
       "that plugin has too many files"},
      {"8 MiB in all", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); f.write("data.bin", ""); fs::resize_file(f / "data.bin", plugin::max_folder_bytes - fs::file_size(f / "plugin.json")); }, ""},
      {"past 8 MiB", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); f.write("sub/data.bin", ""); fs::resize_file(f / "sub/data.bin", plugin::max_folder_bytes - fs::file_size(f / "plugin.json") + 1); },
       "that plugin is too large"},
      {"bad locale breaks the plugin", [](const Folder& f) { f.write("plugin.json", manifest()); f.write("plugin.lua", ""); f.write("locales/English.json", "{}"); },
       invalid + "locales/English.json is not a language code; name it like en.json or pt-BR.json"},
  };
  for (const auto& c : cases) {
    // Each case fills its own folder, which is removed at the end of the round, so no file of one
    // case counts in the next.
    Folder f;
    c.fill(f);
    auto loaded = plugin::load(f.path());
    if (c.shown.empty()) {
      EXPECT_TRUE(loaded) << c.what << ": " << loaded.error().shown();
    } else {
      ASSERT_FALSE(loaded) << c.what;
      EXPECT_EQ(loaded.error().shown(), c.shown) << c.what;
    }
  }
}

TEST(PluginLoad, ComputedValuesComeFromTheCodeNotTheFile) {
  Folder f;
  // The file claims the storage capability, a digest and a message table for "xx". None of these
  // survive loading: Send in plugin.lua and Diag in the timer give the capabilities, and the
  // locales folder gives the messages. The raw strings with the j delimiter are needed because the
  // timer's command contains )", which would end a plain one.
  f.write("plugin.json",
          manifest(R"("capabilities":["storage"],"digest":"ffffffffffff","messages":{"xx":{}},)"
                   R"j("rules":{"timers":[{"id":"t","name":"T","interval_secs":5,"command":"Diag()","code":true}]},)j"
                   R"("lua":"plugin.lua")"));
  f.write("plugin.lua", "Send('hi')");
  f.write("locales/en.json", R"({"hello":"Hello\u0007"})");
  auto m = plugin::load(f.path());
  ASSERT_TRUE(m) << m.error().shown();
  using C = plugin::Capability;
  EXPECT_EQ(m->capabilities, (std::vector<C>{C::send, C::diagnostics}));
  // The digest covers the rules and the combined Lua: the entry file, a newline, then the code of
  // the timer.
  EXPECT_EQ(m->digest, plugin::digest(m->rules, "Send('hi')\nDiag()"));
  EXPECT_EQ(m->messages, (plugin::Messages{{"en", {{"hello", "Hello"}}}}));
  // read_lua returns the same combined text that went into the digest, so what is run can be
  // matched with what was hashed.
  EXPECT_EQ(plugin::read_lua(f.path(), *m), "Send('hi')\nDiag()");

  // An entry file that is not UTF-8 leaves only the rule code.
  f.write("plugin.lua", "\xff");
  auto again = plugin::load(f.path());
  ASSERT_TRUE(again);
  // Loading still succeeds, but the Send of the old entry file is gone, so only the timer's Diag
  // is left to find.
  EXPECT_EQ(again->capabilities, std::vector<C>{C::diagnostics});
  // The newline stays even though the entry part is now empty; the known digests with rules are
  // taken over text of the same form.
  EXPECT_EQ(plugin::read_lua(f.path(), *again), "\nDiag()");
}

TEST(PluginLoad, SameCodeSameDigestWhateverTheRest) {
  Folder a, b;
  a.write("plugin.json", manifest(R"("lua":"plugin.lua")"));
  a.write("plugin.lua", "Echo('x')");
  // Id, name, version, the name of the Lua file, the panel and the locale all differ from the
  // first plugin. The Lua text is the same and neither has rules, so the digests must agree:
  // renaming a plugin or changing its panel does not alter the digest, while an edit to its code
  // does.
  b.write("plugin.json",
          R"({"id":"other","name":"Other","version":"9","lua":"main.lua","panel":{"title":"T","html":"p.html"}})");
  b.write("main.lua", "Echo('x')");
  b.write("p.html", "<p>");
  b.write("locales/de.json", R"({"k":"v"})");
  auto ma = plugin::load(a.path()), mb = plugin::load(b.path());
  ASSERT_TRUE(ma && mb);
  EXPECT_EQ(ma->digest, mb->digest);
  EXPECT_EQ(ma->digest.size(), 12u);
}
