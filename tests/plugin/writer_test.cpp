/*
 * Creates and edits plugins through pack, write and update, then looks at the files on disk and
 * loads the folder again. What the writer returns has to agree with what load finds, and a refused
 * write must give the expected message. Several tests go on working in the same folder, so their
 * steps depend on the ones before them.
 */
#include "plugin/writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "plugin/folder_fixture.hpp"
#include "plugin/load.hpp"

namespace fs = std::filesystem;
using plugin_test::Folder;

namespace {

// Gives an empty string for a missing file too, so tests that care whether a file is there ask
// fs::exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default script is there because a plugin with no script, panel or rules would be refused.
plugin::PackSpec spec(std::string name, std::string lua = "Send('x')") {
  plugin::PackSpec s;
  s.name = std::move(name);
  s.lua = std::move(lua);
  return s;
}

}  // namespace

TEST(PluginWriter, IdsFromNames) {
  const std::string d = "0123456789ab";
  // Runs of other characters become one hyphen and hyphens at the ends are dropped, so the leading
  // Ü leaves nothing behind. With no usable characters, or a name Windows reserves for devices,
  // the id is "p-" and the first eight characters of the digest. Sixty-three a's and " b" make 65
  // characters; the cut to 64 leaves a hyphen at the end, which is dropped, giving 63.
  const std::pair<std::string, std::string> cases[] = {
      {"My Plugin!", "my-plugin"},
      {"  --Hello,  World--  ", "hello-world"},
      {"Ünïcode Näme", "n-code-n-me"},
      {"!!!", "p-01234567"},
      {"日本語", "p-01234567"},
      {"CON", "p-01234567"},
      {"lpt9", "p-01234567"},
      {"com0", "com0"},
      {"lpt0", "lpt0"},
      {std::string(100, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + " b", std::string(63, 'a')},
      {"\xE2\x84\xAA" "elvin", "kelvin"},  // KELVIN SIGN lower-cases to an ASCII k
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(plugin::id_from_name(name, d), id) << name;
}

TEST(PluginWriter, PackWritesAFolderThatLoadsToTheSameManifest) {
  Folder root;
  // The name, the script and the mud all have outer spaces, which must be gone from the result.
  auto s = spec("  My Plugin!  ", "\n  Send('x')\n  ");
  s.mud = " Aardwolf ";
  s.rules.timers.push_back({});
  s.rules.timers.back().id = "t";
  s.rules.timers.back().name = "T";
  s.rules.timers.back().command = "Diag()";
  // Marks the command as code, so Diag() is looked at for capabilities like the main script.
  s.rules.timers.back().code = true;
  auto m = plugin::pack(root.path(), s);
  ASSERT_TRUE(m) << m.error().shown();
  EXPECT_EQ(m->id, "my-plugin");
  EXPECT_EQ(m->name, "My Plugin!");
  // The spec sets no version, so the digest stands in for one.
  EXPECT_EQ(m->version, m->digest);
  EXPECT_EQ(m->lua, "plugin.lua");
  EXPECT_EQ(m->targets, std::vector<std::string>{"Aardwolf"});
  using C = plugin::Capability;
  // Send comes from the script and diagnostics from the timer, so both sources are searched.
  EXPECT_EQ(m->capabilities, (std::vector<C>{C::send, C::diagnostics}));
  EXPECT_EQ(read(root / "my-plugin/plugin.lua"), "Send('x')");
  const std::string text = read(root / "my-plugin/plugin.json");
  EXPECT_EQ(text, plugin::manifest_pretty(*m));
  EXPECT_FALSE(fs::exists(root / "my-plugin/plugin.json.tmp"));

  auto loaded = plugin::load(root / "my-plugin");
  ASSERT_TRUE(loaded) << loaded.error().shown();
  // The reader skips the digest in the file, so equality also means that load arrives at the same
  // digest by itself.
  EXPECT_EQ(*loaded, *m);
  // Writing what was loaded gives the same bytes.
  EXPECT_EQ(plugin::manifest_pretty(*loaded), text);

  // "my plugin" and "My Plugin!" both become my-plugin; the clash is between ids, and the message
  // shows the name just asked for.
  auto again = plugin::pack(root.path(), spec("my plugin"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().shown(),
            "that plugin's manifest is not valid: a plugin called \"my plugin\" is already "
            "installed; rename this one or replace it");
  auto replaced = spec("my plugin", "   ");
  replaced.replace = true;
  // The blank script trims to nothing, so this variable is what keeps the replacement valid.
  replaced.rules.variables.push_back({"v", "1"});
  auto r = plugin::pack(root.path(), replaced);
  ASSERT_TRUE(r) << r.error().shown();
  EXPECT_EQ(r->lua, "");
  // The old entry file stays in place; the new manifest no longer names it.
  EXPECT_TRUE(fs::exists(root / "my-plugin/plugin.lua"));
  ASSERT_TRUE(plugin::load(root / "my-plugin"));
}

TEST(PluginWriter, PanelsAndRefusalsInTheirOrder) {
  Folder root;
  // Replacing is the default because the calls share one name and therefore one folder.
  auto write = [&](plugin::PanelSource panel, std::string lua = "x", bool replace = true) {
    plugin::Manifest m;
    m.name = "Panelled";
    return plugin::write(root.path(), std::move(m), lua, &panel, replace);
  };
  // Blank HTML means no panel at all, even with a title, CSS and a script; none of those are kept.
  auto blank = write({"T", "  \n", "body{}", "x()"});
  ASSERT_TRUE(blank) << blank.error().shown();
  EXPECT_FALSE(blank->panel);
  EXPECT_FALSE(fs::exists(root / "panelled/panel.css"));

  // The title is trimmed, and blank CSS gives an empty file name and no file.
  auto full = write({" Gauges ", "<p>hi</p>", " ", "go()"});
  ASSERT_TRUE(full) << full.error().shown();
  EXPECT_EQ(full->panel, (plugin::PanelSpec{"Gauges", "panel.html", "", "panel.js"}));
  EXPECT_EQ(read(root / "panelled/panel.html"), "<p>hi</p>");
  EXPECT_EQ(read(root / "panelled/panel.js"), "go()");
  EXPECT_FALSE(fs::exists(root / "panelled/panel.css"));
  ASSERT_TRUE(plugin::load(root / "panelled"));

  const std::string big(plugin::max_source_bytes + 1, 'x');
  const std::string max(plugin::max_source_bytes, 'x');
  struct Case {
    const char* what;
    plugin::PanelSource panel;
    std::string lua;
    std::string shown;
  };
  // The first two cases break several rules at once to fix the order of the checks: script tag,
  // then validation, then sizes. The tag is found in any mix of upper and lower case, and a title
  // of two spaces counts as missing.
  const Case cases[] = {
      {"script tag before everything", {"", "<ScRiPt>", big, big}, big,
       "that plugin's manifest is not valid: the panel's HTML has a <script> block, which will "
       "not run. Put that code in the Script box for the panel instead."},
      {"validation before sizes", {"  ", "<p>", "", ""}, big,
       "that plugin's manifest is not valid: its panel needs a title"},
      {"script at its limit", {"T", "<p>", "", ""}, max, ""},
      {"script past its limit", {"T", "<p>", "", ""}, big + "x", "that plugin's script is too large"},
      {"panel HTML", {"T", "<p>" + big, "", ""}, "x", "that plugin's panel HTML is too large"},
      {"panel CSS", {"T", "<p>", big, ""}, "x", "that plugin's panel CSS is too large"},
      {"panel script", {"T", "<p>", "", big}, "x", "that plugin's panel script is too large"},
      // Four texts at their own limit make exactly the total limit, which passes.
      {"all four at their limits", {"T", max, max, max}, max, ""},
  };
  for (const auto& c : cases) {
    auto w = write(c.panel, c.lua);
    if (c.shown.empty()) {
      EXPECT_TRUE(w) << c.what << ": " << w.error().shown();
    } else {
      ASSERT_FALSE(w) << c.what;
      EXPECT_EQ(w.error().shown(), c.shown) << c.what;
    }
  }
  // A manifest over its limit is never written.
  plugin::Manifest m;
  m.name = "Huge";
  // The variables alone hold 200 * (60 + 2,000) = 412,000 bytes of text, while each one stays
  // small.
  m.rules.variables.assign(200, {std::string(60, 'n'), std::string(2000, 'v')});
  auto huge = plugin::write(root.path(), std::move(m), "", nullptr, false);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().shown(), "that is too much to put in one plugin; take some of it out");
  // The refusal comes before the folder is created, so nothing is left behind.
  EXPECT_FALSE(fs::exists(root / "huge"));
}

TEST(PluginWriter, UpdateKeepsIdentityAndSignalsAndChoosesTargets) {
  Folder root, bundled;
  root.write("mine/plugin.json",
             R"({"id":"mine","name":"Mine","version":"1","lua":"plugin.lua",)"
             R"("outputs":[{"id":"o","label":"O"}],"inputs":[{"id":"i"}],"targets":["Aardwolf"]})");
  root.write("mine/plugin.lua", "Echo('old')");
  root.write("mine/locales/en.json", R"({"k":"v"})");
  auto before = plugin::load(root / "mine");
  ASSERT_TRUE(before);

  plugin::EditSpec edit;
  edit.name = " Mine 2 ";
  edit.lua = "Send('new')";
  // The edit sets neither signals nor targets, so these are carried over from the installed
  // manifest.
  auto kept = plugin::update(root.path(), bundled.path(), "mine", edit);
  ASSERT_TRUE(kept) << kept.error().shown();
  EXPECT_EQ(kept->id, "mine");
  EXPECT_EQ(kept->name, "Mine 2");
  EXPECT_EQ(kept->outputs, before->outputs);
  EXPECT_EQ(kept->inputs, before->inputs);
  EXPECT_EQ(kept->targets, before->targets);
  // The returned manifest leaves the messages out; they are back after a fresh load.
  EXPECT_TRUE(kept->messages.empty());
  EXPECT_NE(kept->digest, before->digest);
  auto reloaded = plugin::load(root / "mine");
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->messages, before->messages);  // the locales folder is not touched

  // With generic set, the targets are cleared instead of kept.
  edit.generic = true;
  auto generic = plugin::update(root.path(), bundled.path(), "mine", edit);
  ASSERT_TRUE(generic);
  EXPECT_TRUE(generic->targets.empty());

  // An id that climbs out of the folder, differs in case or is empty gets the same answer as one
  // that does not exist.
  for (const char* id : {"missing", "../mine", "Mine", ""}) {
    auto none = plugin::update(root.path(), bundled.path(), id, edit);
    ASSERT_FALSE(none) << id;
    EXPECT_EQ(none.error().shown(), "that plugin has no manifest") << id;
  }

  // The folder is called copy, so the clash is found by the id inside the manifest and not by the
  // folder name. The same edit worked before this file was added.
  bundled.write("copy/plugin.json", R"({"id":"mine","name":"Shipped","version":"1","lua":"a.lua"})");
  bundled.write("copy/a.lua", "");
  auto clash = plugin::update(root.path(), bundled.path(), "mine", edit);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().shown(),
            "a plugin that comes with Brask uses the id \"mine\" too, so this one cannot be edited "
            "here; pack a copy under another name");
}
