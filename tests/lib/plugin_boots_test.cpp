// Which plugins a world runs and what each boots with, over real plugin folders where the files
// matter and in-memory listings where only the choice does.
#include "lib/plugin_boots.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "plugin/folder_fixture.hpp"
#include "profiles/world_fixture.hpp"
#include "settings/settings.hpp"

namespace {

// Builds a listing entry without touching the disk. Empty targets mean every game, and the default
// digest is the one the approvals below use for a match. The Lua text carries the id, so a boot
// can be traced back to the plugin it came from. `id` is copied rather than moved because it is
// used again to the last field.
plugin::Found installed(std::string id, bool bundled, std::vector<std::string> targets = {},
                        std::string digest = "d-current") {
  plugin::Found f;
  f.manifest.id = id;
  f.manifest.name = id;
  f.manifest.version = "1";
  f.manifest.targets = std::move(targets);
  f.manifest.digest = std::move(digest);
  f.bundled = bundled;
  f.entry_lua = "-- " + id;
  return f;
}

// An approval counts only when both parts match: approval("old", "d-old") does not cover a plugin
// whose digest is "d-current".
profiles::Approval approval(std::string id, std::string digest) {
  profiles::Approval a;
  a.id = std::move(id);
  a.digest = std::move(digest);
  return a;
}

// Keeps the boot order, so comparing the result checks the order as well as the choice.
std::vector<std::string> ids(const lib::PluginBoots& b) {
  std::vector<std::string> out;
  for (const auto& boot : b.boots) out.push_back(boot.id);
  return out;
}

// Leaves owner and enabled at their defaults, so a test that finds them changed knows the change
// came from its own setup or from choose_boots.
trigger::Trigger rule(std::string id) {
  trigger::Trigger t;
  t.id = id;
  t.name = id;
  t.pattern = "^" + id + "$";
  t.action = trigger::Action::Send{id};
  return t;
}

}  // namespace

TEST(PluginBoots, ChoiceTable) {
  // When has_world is false the test passes a null world, and mud, disabled and approved then have
  // no effect on the row.
  struct Row {
    const char* name;
    std::vector<plugin::Found> plugins;
    bool has_world;
    std::string mud;
    std::vector<std::string> disabled;
    std::vector<profiles::Approval> approved;
    std::vector<std::string> expected;
  };
  using F = plugin::Found;
  // The two kinds of plugin have separate switches: `disabled` acts on the application's and
  // `approved` on the user's, and neither crosses over. Targets apply to both. The last three rows
  // show that an application plugin hides a user plugin of the same id even when it will not run
  // itself, so switching it off or aiming it elsewhere never lets the other one in.
  const Row rows[] = {
      {"bare address: the application's plugins for every game", {installed("app", true), installed("aimed", true, {"g"})},
       false, "", {}, {}, {"app"}},
      {"bare address: never a plugin of the user's", {installed("mine", false)}, false, "", {}, {}, {}},
      {"a world without a game runs nothing that names games", {installed("app", true, {"g"}), installed("mine", false, {"g"})},
       true, "", {}, {approval("mine", "d-current")}, {}},
      {"targets compare exactly", {installed("hg", true, {"h", "g"}), installed("upper", true, {"G"})}, true, "g", {}, {},
       {"hg"}},
      {"a switched-off application plugin stays off, approved or not", {installed("app", true)}, true, "", {"app"},
       {approval("app", "d-current")}, {}},
      {"the user's plugin runs with the current digest approved only", {installed("now", false), installed("old", false),
       installed("never", false)}, true, "", {}, {approval("now", "d-current"), approval("old", "d-old")}, {"now"}},
      {"disabled_plugins does not touch the user's plugins", {installed("mine", false)}, true, "", {"mine"},
       {approval("mine", "d-current")}, {"mine"}},
      {"a user plugin without a digest never runs", {installed("nodigest", false, {}, "")}, true, "", {},
       {approval("nodigest", "")}, {}},
      {"a user plugin for games runs in those games only", {installed("aimed", false, {"g"})}, true, "h", {},
       {approval("aimed", "d-current")}, {}},
      {"same id in both roots: only the application's", {installed("same", true), installed("same", false)}, true, "", {},
       {approval("same", "d-current")}, {"same"}},
      {"same id: the user's does not stand in for a switched-off application plugin",
       {installed("same", true), installed("same", false)}, true, "", {"same"}, {approval("same", "d-current")}, {}},
      {"same id: nor for one meant for another game", {installed("same", true, {"h"}), installed("same", false)}, true, "g",
       {}, {approval("same", "d-current")}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    plugin::PluginList list;
    list.plugins = row.plugins;
    profiles::Profile world;
    world.mud = row.mud;
    world.disabled_plugins = row.disabled;
    world.approved_plugins = row.approved;
    // An empty language is enough here, as these plugins have no messages.
    auto boots = lib::choose_boots(list, row.has_world ? &world : nullptr, "");
    EXPECT_EQ(ids(boots), row.expected);
    for (const auto& boot : boots.boots) {
      // Each boot carries what was loaded for it, not a second read.
      EXPECT_EQ(boot.lua, "-- " + boot.id);
      // Holds for the whole table because each row that expects a boot leaves the digest at its
      // default.
      EXPECT_EQ(boot.digest, "d-current");
    }
  }
}

TEST(PluginBoots, MessagesMergeEnglishThenBaseThenWholeCode) {
  struct Row {
    std::string language;
    plugin::Messages tables;
    std::map<std::string, std::string> expected;
  };
  // In the de-AT row, "c" goes from "en c" to "de c" to "at c", while "a" is only in English and
  // stays. With no language only the English table is used, and without one the result is empty.
  // Table names match by exact case: for pt-BR the base is "pt", so "PT" is ignored and "a" stays
  // "en".
  const Row rows[] = {
      {"de-AT",
       {{"en", {{"a", "en a"}, {"b", "en b"}, {"c", "en c"}}}, {"de", {{"b", "de b"}, {"c", "de c"}}}, {"de-AT", {{"c", "at c"}}}},
       {{"a", "en a"}, {"b", "de b"}, {"c", "at c"}}},
      {"", {{"en", {{"a", "en a"}}}, {"de", {{"a", "de a"}}}}, {{"a", "en a"}}},
      {"", {{"de", {{"a", "de a"}}}}, {}},
      {"pt-BR", {{"en", {{"a", "en"}, {"b", "en"}}}, {"PT", {{"a", "PT"}}}, {"pt", {{"b", "pt"}}}}, {{"a", "en"}, {"b", "pt"}}},
      {"nl", {{"en", {{"a", "en"}}}, {"nl", {{"a", "nl"}}}}, {{"a", "nl"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    plugin::PluginList list;
    // An application plugin with no targets boots even without a world, so each row gets exactly
    // one boot to inspect.
    list.plugins = {installed("app", true)};
    list.plugins[0].manifest.messages = row.tables;
    auto boots = lib::choose_boots(list, nullptr, row.language);
    ASSERT_EQ(boots.boots.size(), 1u);
    EXPECT_EQ(boots.boots[0].messages, row.expected);
  }
}

TEST(PluginBoots, RulesAreTaggedInChoiceOrderWithTheFirstOverrideApplied) {
  plugin::PluginList list;
  list.plugins = {installed("one", true), installed("two", false)};
  auto& one = list.plugins[0].manifest;
  one.rules.triggers = {rule("t1"), rule("t2")};
  // An owner already present in the manifest must be overwritten, or a plugin could pass its rules
  // off as another's.
  one.rules.triggers[1].owner = "forged";
  one.rules.aliases = {rule("a1")};
  one.rules.variables = {{"v", "1"}};
  one.capabilities = {plugin::Capability::send, plugin::Capability::diagnostics};
  auto& two = list.plugins[1].manifest;
  two.rules.triggers = {rule("t3")};
  timer::Timer tick;
  tick.id = "tick";
  tick.command = "look";
  two.rules.timers = {tick};
  macros::Macro key;
  key.id = "k";
  two.rules.macros = {key};
  two.rules.panes = {{"p", "chat", false, 0}};

  profiles::Profile world;
  // Only "two" needs approval; "one" is the application's.
  world.approved_plugins = {approval("two", "d-current")};
  profiles::PluginOverride first;
  first.plugin = "one";
  first.disabled = {"t1"};
  auto edit = rule("t2");
  edit.pattern = "^edited$";
  // The edit replaces the trigger's content, but the owner is still set to the plugin's id
  // afterwards, so this text must not survive.
  edit.owner = "edited copy";
  first.edited.triggers = {edit};
  // Copies the first override and reverses its effect: t1 on, t2 off. If it were applied too, the
  // enabled checks on the first two triggers would fail.
  profiles::PluginOverride later = first;
  later.disabled = {"t2"};
  later.enabled = {"t1"};
  world.plugin_overrides = {first, later};

  auto boots = lib::choose_boots(list, &world, "");
  ASSERT_EQ(ids(boots), (std::vector<std::string>{"one", "two"}));
  const auto& r = boots.rules;
  // ASSERT, because the lines below index the list and would read past its end if a trigger were
  // lost.
  ASSERT_EQ(r.triggers.size(), 3u);
  EXPECT_EQ(r.triggers[0].id, "t1");
  EXPECT_FALSE(r.triggers[0].enabled);  // the later override would have switched it on
  EXPECT_EQ(r.triggers[1].pattern, "^edited$");
  EXPECT_TRUE(r.triggers[1].enabled);
  EXPECT_EQ(r.triggers[2].id, "t3");
  for (const auto* t : {&r.triggers[0], &r.triggers[1], &r.aliases[0]}) EXPECT_EQ(t->owner, "one");
  EXPECT_EQ(r.triggers[2].owner, "two");
  EXPECT_EQ(r.timers.at(0).owner, "two");
  EXPECT_EQ(r.macros.at(0).owner, "two");
  EXPECT_EQ(r.variables, (std::vector<vars::Variable>{{"v", "1"}}));
  EXPECT_EQ(r.panes.size(), 1u);
  EXPECT_EQ(boots.boots[0].caps, (script::Caps{true, false, false, false, false, true}));
  EXPECT_EQ(boots.boots[1].caps, script::Caps{});
}

class PluginBootsOnDisk : public testing_worlds::WorldHome {
 protected:
  std::filesystem::path user_root() const { return data_root() / "Plugins"; }
  // Creates missing folders and truncates an existing file, so a second write to the same path
  // swaps the content. The temporary stream closes at the end of the statement, so the next read
  // sees the full text.
  void write(const std::string& rel, const std::string& text) const {
    auto p = user_root() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(PluginBootsOnDisk, AFileChangedAfterLoadingBootsTheLoadedText) {
  write("p/plugin.json", R"({"id":"p","name":"P","version":"1","lua":"plugin.lua"})");
  write("p/plugin.lua", "Note('approved')");
  write("bare/plugin.json", R"({"id":"bare","name":"Bare","version":"1","rules":{"triggers":[)"
                            R"({"id":"t","name":"t","pattern":"x","action":{"kind":"gag"}}]}})");
  // With nullopt for the first root, only the two plugins written above are listed.
  auto list = plugin::all_plugins(std::nullopt, base::Result<std::filesystem::path>(user_root()));
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->plugins.size(), 2u);
  profiles::Profile world;
  // Approvals take the digests as loaded, so this has to come before the file is overwritten.
  for (const auto& f : list->plugins) world.approved_plugins.push_back(approval(f.manifest.id, f.manifest.digest));

  write("p/plugin.lua", "Send('swapped in after the digest was taken')");
  auto boots = lib::choose_boots(*list, &world, "");
  ASSERT_EQ(ids(boots), (std::vector<std::string>{"bare", "p"}));
  // No Lua file: empty text, its rule still there under its id.
  EXPECT_EQ(boots.boots[0].lua, "");
  EXPECT_EQ(boots.rules.triggers.at(0).owner, "bare");
  EXPECT_EQ(boots.boots[1].lua, "Note('approved')");
  // The manifest for "p" names no capabilities, yet the second flag is expected to be on.
  EXPECT_EQ(boots.boots[1].caps, (script::Caps{false, true, false, false, false, false}));

  // Read afresh, the swapped file has a new digest, which the approval no longer covers.
  auto fresh = lib::plugin_boots(&world);
  // The file of "bare" is untouched, so its approval still holds. "diagnostics" was not written by
  // this test; it joins because plugin_boots does its own listing instead of taking the one above.
  EXPECT_EQ(ids(fresh), (std::vector<std::string>{"diagnostics", "bare"}));
}

TEST_F(PluginBootsOnDisk, AnUncreatableUserFolderBootsNothing) {
  std::filesystem::create_directories(data_root());
  // The parent folder has to exist first or this file could not be created. A plain file at that
  // path then keeps a directory from being made there.
  std::ofstream(user_root()) << "a file where the Plugins folder should be";
  // Even the application's own plugins are gone, although "diagnostics" boots in the test above.
  // The failure empties the whole result, with or without a world.
  EXPECT_TRUE(lib::plugin_boots(nullptr).boots.empty());
  profiles::Profile world;
  auto none = lib::plugin_boots(&world);
  EXPECT_TRUE(none.boots.empty());
  EXPECT_TRUE(none.rules.is_empty());
}
