/*
 * Checks how a world's switches and edited rules are laid over the rules a plugin ships, and which
 * of them are reported as orphans because the plugin has nothing to match. Each row of the table
 * starts from a fresh set of shipped rules, applies one override and compares the complete rules
 * and the orphan list. The JSON form of orphans is tested on its own.
 */
#include "plugin/overrides.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = plugin::Orphan::Kind;

// Serves for aliases as well as triggers, since both lists hold this type. The name and the action
// are made from the id, so two rules with different ids differ in more than the id.
trigger::Trigger rule(std::string id, std::string pattern, bool enabled = true) {
  trigger::Trigger t;
  t.id = id;
  t.name = "rule " + id;
  t.pattern = std::move(pattern);
  t.enabled = enabled;
  t.action = trigger::Action::Send{"say " + id};
  t.owner = "p";
  return t;
}

// The enabled flag keeps its default, which the table relies on being true: switching tm on is
// expected to change nothing.
timer::Timer every(std::string id) {
  timer::Timer t;
  t.id = id;
  t.name = "timer " + id;
  t.interval_secs = 5;
  t.command = "look";
  t.owner = "p";
  return t;
}

macros::Macro key(std::string id) {
  macros::Macro m;
  m.id = id;
  m.name = "macro " + id;
  m.key = "F1";
  m.action = trigger::Action::Send{"flee"};
  m.owner = "p";
  return m;
}

// The plugin's rules as plugin_boots hands them over: tagged with their owner.
plugin::Rules shipped() {
  plugin::Rules r;
  // One trigger is on and one off, so that a switch in either direction has a visible effect.
  r.triggers = {rule("x", "^x$"), rule("y", "^y$", false)};
  r.aliases = {rule("a", "^a$")};
  r.timers = {every("tm")};
  r.macros = {key("mc")};
  // The space in " mana" is deliberate: it shows that the plugin's own names are trimmed for the
  // lookup and yet kept as they are.
  r.variables = {{"hp", "10"}, {" mana", "5"}};
  r.panes = {{"pane1", "chat", false, 0}};
  return r;
}

// Both functions work on Rules but start from different ones: edits receives an empty set,
// expected a shipped one.
struct Row {
  const char* name;
  std::vector<std::string> disabled, enabled;
  std::function<void(plugin::Rules&)> edits;     // fills the override's edited rules
  std::function<void(plugin::Rules&)> expected;  // the change to the shipped rules
  std::vector<plugin::Orphan> orphans;
};

plugin::Orphan orphan(std::string id, Kind kind) { return {"p", std::move(id), kind}; }

}  // namespace

TEST(PluginOverrides, EdgeTable) {
  auto none = [](plugin::Rules&) {};
  // Ids are looked up across all kinds before something counts as an orphan. An edited alias with
  // id x is no orphan because a trigger has that id, yet it changes nothing because no alias does.
  // Switches take part in the same lookup, but variables do not: hp is reported, pane1 is not.
  const Row rows[] = {
      {"disabled wins over enabled", {"x"}, {"x"}, none, [](auto& r) { r.triggers[0].enabled = false; }, {}},
      {"enabled switches on, for every kind with a flag", {}, {"y", "tm", "mc", "a"}, none,
       [](auto& r) { r.triggers[1].enabled = true; }, {}},
      {"disabled switches timers, macros and aliases off", {"tm", "mc", "a"}, {}, none,
       [](auto& r) {
         r.timers[0].enabled = false;
         r.macros[0].enabled = false;
         r.aliases[0].enabled = false;
       },
       {}},
      {"an edited copy replaces every stored field and keeps the owner", {}, {},
       [](auto& e) {
         auto t = rule("x", "^edited (\\w+)$");
         t.name = "mine";
         t.group = "g";
         t.priority = -4;
         t.stop = true;
         t.delay_min = 1.5;
         t.action = trigger::Action::Code{"Note('hi')"};
         // This owner must not come through; the expected rule is built by rule() and so still has
         // "p".
         t.owner = "someone else";
         // When two edited copies share an id, the first one counts.
         e.triggers = {t, rule("x", "second copy is ignored")};
       },
       [](auto& r) {
         auto t = rule("x", "^edited (\\w+)$");
         t.name = "mine";
         t.group = "g";
         t.priority = -4;
         t.stop = true;
         t.delay_min = 1.5;
         t.action = trigger::Action::Code{"Note('hi')"};
         r.triggers[0] = t;
       },
       {}},
      {"a switch overrides the flag of an edited copy", {"x"}, {},
       [](auto& e) { e.triggers = {rule("x", "^new$", true)}; },
       [](auto& r) { r.triggers[0] = rule("x", "^new$", false); }, {}},
      {"an edited variable is found by trimmed name and keeps the plugin's name", {}, {},
       [](auto& e) { e.variables = {{" hp ", "99"}, {"mana", "7"}}; },
       [](auto& r) {
         // " hp " finds hp and "mana" finds " mana", so both sides are trimmed; only the values
         // change.
         r.variables[0].value = "99";
         r.variables[1].value = "7";
       },
       {}},
      {"an edited pane changes all but its id", {}, {},
       [](auto& e) { e.panes = {{"pane1", "tells", true, 50}}; },
       [](auto& r) { r.panes[0] = {"pane1", "tells", true, 50}; }, {}},
      {"a switch naming a variable is an orphan; one naming a pane is not", {"hp", "pane1"}, {}, none, none,
       {orphan("hp", Kind::switched)}},
      {"an edited alias with a trigger's id changes nothing and is no orphan", {}, {},
       [](auto& e) { e.aliases = {rule("x", "^alias$")}; }, none, {}},
      {"an id gone from the plugin, switched and edited, is one switched orphan", {"gone"}, {},
       [](auto& e) { e.triggers = {rule("gone", "^g$")}; }, none, {orphan("gone", Kind::switched)}},
      {"orphans in order: disabled, enabled, then each edited list, variables last", {"d1"}, {"e1", "d1"},
       [](auto& e) {
         // The lists are filled in the reverse of the order expected below, so that order must
         // come from the function, not from the test. The lost variable is reported by its trimmed
         // name, and d1, though in both switch lists, only once.
         e.variables = {{" lost ", "1"}};
         e.panes = {{"p9", "", false, 0}};
         e.timers = {every("t9")};
         e.triggers = {rule("g1", "")};
       },
       none,
       {orphan("d1", Kind::switched), orphan("e1", Kind::switched), orphan("g1", Kind::edited),
        orphan("t9", Kind::edited), orphan("p9", Kind::edited), orphan("lost", Kind::edited)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    plugin::Rules edited;
    row.edits(edited);
    auto rules = shipped();
    // Changes rules in place and returns the orphans.
    auto orphans = plugin::apply_overrides(rules, "p", row.disabled, row.enabled, edited);
    // A second untouched copy, so any change the row does not list makes the comparison fail.
    auto expected = shipped();
    row.expected(expected);
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(orphans, row.orphans);
  }
}

TEST(PluginOverrides, OrphansAnswerAsCompactJson) {
  // The uninstalled entry has an empty id, which is written as "" and not left out.
  EXPECT_EQ(plugin::to_json({{"p", "x", Kind::switched}, {"q", "", Kind::uninstalled}, {"p", "v", Kind::edited}}),
            R"([{"plugin":"p","id":"x","kind":"switched"},{"plugin":"q","id":"","kind":"uninstalled"},)"
            R"({"plugin":"p","id":"v","kind":"edited"}])");
  EXPECT_EQ(plugin::to_json({}), "[]");
}
