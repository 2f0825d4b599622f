// The worked example of docs/plugins.md (docs/examples/tells): it passes the loader, its trigger
// matches a tell in the real engine, and its Lua, in a real state with only the capability it was
// given, notes the tell, sends the panel the list and clears it when the panel asks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "db/store.hpp"
#include "logs/temp_folder.hpp"
#include "plugin/load.hpp"
#include "script/caps.hpp"
#include "script/run.hpp"
#include "script/state.hpp"
#include "trigger/engine.hpp"

namespace {

// The build must define BRASK_SOURCE_DIR as a string literal; the tests read the example straight
// from the source tree.
std::filesystem::path example() { return std::filesystem::path(BRASK_SOURCE_DIR) / "docs" / "examples" / "tells"; }

// A file that cannot be opened gives an empty string, not an error, so a caller has to check for
// that where it matters.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> keys(const std::map<std::string, std::string>& table) {
  std::set<std::string> out;
  for (const auto& [key, text] : table) out.insert(key);
  return out;
}

TEST(ExamplePlugin, LoadsAsTheGuideDescribesIt) {
  auto loaded = plugin::load_plugin(example());
  ASSERT_TRUE(loaded) << loaded.error().shown();
  const auto& m = loaded->manifest;
  EXPECT_EQ(m.id, "tells");
  EXPECT_EQ(m.capabilities, std::vector<plugin::Capability>{plugin::Capability::echo});
  EXPECT_EQ(m.digest.size(), 12u);
  EXPECT_TRUE(m.targets.empty());
  ASSERT_TRUE(m.panel);
  EXPECT_EQ(m.panel->title, "Tells");
  ASSERT_EQ(m.rules.triggers.size(), 1u);
  ASSERT_EQ(m.messages.size(), 2u);
  EXPECT_TRUE(keys(m.messages.at("en")).contains("panel"));
  // Only the keys are compared: the translations differ, but a text missing from one language
  // would show here.
  EXPECT_EQ(keys(m.messages.at("de")), keys(m.messages.at("en")));
}

TEST(ExamplePlugin, ItsTriggerAndLuaKeepTellsForThePanel) {
  auto loaded = plugin::load_plugin(example());
  ASSERT_TRUE(loaded) << loaded.error().shown();
  const auto& m = loaded->manifest;

  // The manifest is const, so this makes a copy, which can be given an owner and moved into
  // compile while the loaded manifest stays whole.
  auto rules = m.rules.triggers;
  for (auto& rule : rules) rule.owner = m.id;
  auto compiled = trigger::compile(std::move(rules), trigger::Prefiltered::no);
  std::vector<trigger::Outbound> sends;
  std::vector<trigger::ScriptJob> jobs;
  std::vector<trigger::Routed> routed;
  std::uint32_t retract = 0;
  // Applying the trigger runs no Lua. It puts the code into jobs together with the matches and the
  // owner set above, and the test runs that job itself further down.
  auto shown = trigger::apply(compiled, model::Line::plain("Alice tells you 'meet me at the fountain'"), {}, sends,
                              jobs, routed, retract);
  EXPECT_TRUE(shown);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].owner, std::optional<std::string>("tells"));

  testing_support::TempFolder home;
  // The database lives inside the temporary folder. Locals are destroyed in reverse order, so the
  // store is gone before its folder is removed.
  db::Store store{home.path() / "Data" / "World", home.path() / "Data"};
  base::Locked<vars::Vars> vars{"vars"};
  net::Feeds feeds;
  script::Context context{store, vars, feeds};
  auto state = script::new_lua();
  ASSERT_TRUE(state) << state.error();
  ASSERT_TRUE(script::set_messages(*state, m.messages.at("en")));
  std::vector<std::string_view> names;
  // The script side builds its capabilities from names, so the loader's values are translated
  // first. The state gets just what was derived from the plugin's own code, and a capability the
  // derivation missed would show up below.
  for (auto c : m.capabilities) names.push_back(plugin::name(c));
  const auto caps = script::Caps::from_names(names);

  // The entry script runs once, without matches. What it defines stays in the state, and the
  // trigger code and the panel messages below depend on it, so this has to come first.
  auto boot = script::run_inner(*state, context, loaded->entry_lua, nullptr, caps, std::nullopt, script::CodeJob{});
  ASSERT_TRUE(boot) << boot.error();
  EXPECT_TRUE(boot->panel_messages.empty());

  auto fired = script::run_inner(*state, context, jobs[0].source, &jobs[0].matches, caps, std::nullopt,
                                 script::CodeJob{});
  ASSERT_TRUE(fired) << fired.error();
  ASSERT_EQ(fired->injected.size(), 1u);
  EXPECT_EQ(fired->injected[0].text, "(a tell from Alice, kept in the Tells panel)");
  ASSERT_EQ(fired->panel_messages.size(), 1u);
  // Both sides are parsed before they are compared, so the order of the keys does not matter.
  EXPECT_EQ(nlohmann::json::parse(fired->panel_messages[0]),
            nlohmann::json::parse(R"({"tells":[{"who":"Alice","said":"meet me at the fountain"}]})"));

  auto refreshed = script::deliver_panel(*state, context, caps, R"({"refresh":true})");
  ASSERT_TRUE(refreshed) << refreshed.error();
  ASSERT_EQ(refreshed->panel_messages.size(), 1u);
  // A refresh sends the kept list again without changing it, so even the text is identical.
  EXPECT_EQ(refreshed->panel_messages[0], fired->panel_messages[0]);

  auto cleared = script::deliver_panel(*state, context, caps, R"({"clear":true})");
  ASSERT_TRUE(cleared) << cleared.error();
  ASSERT_EQ(cleared->panel_messages.size(), 1u);
  // The cleared list goes out as {} and not as []: an empty Lua table has nothing that marks it as
  // a list. The panel receives an array in one case and an object in the other.
  EXPECT_EQ(cleared->panel_messages[0], R"({"tells":{}})");
}

// The guide shows the panel's script whole, after its opening comment: it must be the file's.
TEST(ExamplePlugin, TheGuideShowsThePanelScriptAsItIs) {
  // Only the // lines at the very top are dropped. A blank line after them stays and must appear
  // in the guide too.
  std::string script = read_text(example() / "panel.js");
  while (script.starts_with("//")) script.erase(0, script.find('\n') + 1);
  ASSERT_FALSE(script.empty());
  // The fences are part of the search, so the block in the guide must start and end exactly where
  // the script does, its last newline included.
  EXPECT_NE(read_text(std::filesystem::path(BRASK_SOURCE_DIR) / "docs" / "plugins.md").find("```js\n" + script + "```"),
            std::string::npos);
}

}  // namespace
