/*
 * Runs compiled rule lists over single lines and compares all that comes out: the line or its
 * absence, commands, script jobs, routed copies and the number of earlier lines to retract. Small
 * helpers build the rules, compile or compile_with turns them into a CompiledList, and run gathers
 * the results of apply in one Outcome; the alias tests pass the list to expand_alias instead.
 * Further tests check that prefiltered, reused and switched-off lists match like freshly compiled
 * ones. The builder tests hold a build at a gate, which fixes the order of events between threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "model/json.hpp"
#include "trigger/alias.hpp"
#include "trigger/engine.hpp"

using namespace trigger;
using model::Line;

namespace {

// Fields not set here keep their defaults, and the tests count on those: enabled, regex,
// case-insensitive, single-line, no stop and no owner.
Trigger rule(std::string id, std::string pattern, Action action) {
  Trigger t;
  t.id = id;
  t.name = "rule " + id;
  t.pattern = std::move(pattern);
  t.action = std::move(action);
  return t;
}

// Takes the rule by value and returns the changed copy, so a shared rule such as earlier[0] can be
// varied for one case without altering the original.
Trigger with(Trigger t, auto&& change) {
  change(t);
  return t;
}

// An empty line means that a rule hid it. retract counts only lines before the current one, so
// hiding a single line leaves it at 0.
struct Outcome {
  std::optional<Line> line;
  std::vector<Outbound> sends;
  std::vector<ScriptJob> jobs;
  std::vector<Routed> routed;
  std::uint32_t retract = 0;
  bool operator==(const Outcome&) const = default;
};

// apply returns the line to show, if there is one, and fills the other four members through its
// arguments. history holds the earlier lines, oldest first, without the current one.
Outcome run(const CompiledList& list, Line line, std::vector<Line> history = {}) {
  Outcome o;
  o.line = apply(list, std::move(line), history, o.sends, o.jobs, o.routed, o.retract);
  return o;
}

std::vector<std::string> texts(const std::vector<Outbound>& out) {
  std::vector<std::string> t;
  for (const auto& o : out) t.push_back(o.text);
  return t;
}

// Prompt-only rules go by this flag and not by the text: the same HP 10 is skipped as a plain line
// and matched as a prompt.
Line prompt(std::string text) {
  Line l = Line::plain(std::move(text));
  l.prompt = true;
  return l;
}

}  // namespace

TEST(TriggerEngine, EmptyListReturnsTheLineUnchanged) {
  const Outcome o = run(compile({}), Line::plain("hello"));
  EXPECT_EQ(o.line, Line::plain("hello"));
  EXPECT_TRUE(o.sends.empty() && o.jobs.empty() && o.routed.empty());
  EXPECT_EQ(o.retract, 0u);
}

TEST(TriggerEngine, ActionsCapturesAndOrder) {
  struct Case {
    const char* name;
    std::vector<Trigger> rules;
    Line line;
    // Whether a line comes back from apply; false where a rule hides it.
    bool shown;
    std::vector<std::string> sends;
  };
  // In the priority case neg (-5) runs first, a and b share the default and keep their list order,
  // and late (200) runs last. In the catastrophic case the closing exclamation mark makes the
  // nested repeat try ever more ways to split 3000 letters; that rule must give up without a
  // command, and the next one must still send. A rule whose pattern does not compile likewise
  // drops out alone and leaves the rest of the list working.
  const Case cases[] = {
      {"send with captures", {rule("a", "(\\w+) tells you '(.*)'", Action::Send{"reply %1 got %2"})},
       Line::plain("Bob tells you 'hi'"), true, {"reply Bob got hi"}},
      {"case-insensitive by default", {rule("a", "HUNGRY", Action::Send{"eat"})}, Line::plain("You are hungry."), true,
       {"eat"}},
      {"case-sensitive rule", {with(rule("a", "HUNGRY", Action::Send{"eat"}), [](auto& t) { t.case_sensitive = true; })},
       Line::plain("You are hungry."), true, {}},
      {"plain pattern is literal", {with(rule("a", "a.b", Action::Send{"x"}), [](auto& t) { t.match_type = MatchType::plain; })},
       Line::plain("axb"), true, {}},
      {"plain pattern anywhere, any case",
       {with(rule("a", "A.B", Action::Send{"x"}), [](auto& t) { t.match_type = MatchType::plain; })},
       Line::plain("see a.b here"), true, {"x"}},
      {"gag without stop lets later rules send",
       {rule("g", "spam", Action::Gag{}), rule("s", "spam", Action::Send{"report"})}, Line::plain("spam spam"), false,
       {"report"}},
      {"stop on a matching rule ends the pass",
       {with(rule("a", "x", Action::Send{"one"}), [](auto& t) { t.stop = true; }), rule("b", "x", Action::Send{"two"})},
       Line::plain("x"), true, {"one"}},
      {"stop on a rule that does not match ends nothing",
       {with(rule("a", "nope", Action::Send{"one"}), [](auto& t) { t.stop = true; }), rule("b", "x", Action::Send{"two"})},
       Line::plain("x"), true, {"two"}},
      {"priority orders rules, stable on ties",
       {with(rule("late", "x", Action::Send{"late"}), [](auto& t) { t.priority = 200; }), rule("a", "x", Action::Send{"a"}),
        with(rule("neg", "x", Action::Send{"neg"}), [](auto& t) { t.priority = -5; }), rule("b", "x", Action::Send{"b"})},
       Line::plain("x"), true, {"neg", "a", "b", "late"}},
      {"disabled rule never matches", {with(rule("a", "x", Action::Send{"one"}), [](auto& t) { t.enabled = false; })},
       Line::plain("x"), true, {}},
      {"prompt-only rule skips other lines",
       {with(rule("a", "HP", Action::Send{"one"}), [](auto& t) { t.prompt_only = true; })}, Line::plain("HP 10"), true, {}},
      {"prompt-only rule matches a prompt",
       {with(rule("a", "HP", Action::Send{"one"}), [](auto& t) { t.prompt_only = true; })}, prompt("HP 10"), true, {"one"}},
      {"bad pattern is left out", {rule("bad", "(", Action::Send{"one"}), rule("b", "x", Action::Send{"two"})},
       Line::plain("x ("), true, {"two"}},
      {"catastrophic pattern aborts, the pass goes on",
       {rule("evil", "(a+)+$", Action::Send{"never"}), rule("b", "a", Action::Send{"fine"})},
       Line::plain(std::string(3000, 'a') + "!"), true, {"fine"}},
      {"invalid UTF-8 does not stop matching", {rule("a", "ok$", Action::Send{"yes"})}, Line::plain("\xFF\xFE ok"), true,
       {"yes"}},
      {"dollar does not match before a final newline", {rule("a", "end$", Action::Send{"yes"})},
       Line::plain("the end\n"), true, {}},
      {"a name given to two groups captures through the first", {rule("a", "(?J)(?<n>a)|(?<n>b)", Action::Send{"say %<n>!"})},
       Line::plain("a"), true, {"say a!"}},
      {"a name given to two groups captures through the second", {rule("a", "(?J)(?<n>a)|(?<n>b)", Action::Send{"say %<n>!"})},
       Line::plain("b"), true, {"say b!"}},
      {"a name given to two groups, neither set", {rule("a", "(?J)x(?:(?<n>a)|(?<n>b))?", Action::Send{"say %<n>!"})},
       Line::plain("x"), true, {"say !"}},
      {"a name given to three groups", {rule("a", "(?J)(?<n>a)|(?<n>b)|(?<n>c)", Action::Send{"say %<n>!"})},
       Line::plain("c"), true, {"say c!"}},
  };
  for (const auto& c : cases) {
    const Outcome o = run(compile(c.rules), c.line);
    EXPECT_EQ(o.line.has_value(), c.shown) << c.name;
    EXPECT_EQ(texts(o.sends), c.sends) << c.name;
  }
}

TEST(TriggerEngine, WorldRuleComesBeforePluginRuleOnEqualPriority) {
  // The world rule stops the pass, so a single command proves that it ran first. Had the plugin
  // rule come before it, both would have sent.
  const Trigger mine = with(rule("w", "x", Action::Send{"world"}), [](auto& t) { t.stop = true; });
  const Trigger theirs = with(rule("p", "x", Action::Send{"plugin"}), [](auto& t) { t.owner = "helper"; });
  EXPECT_EQ(texts(run(compile_with({mine}, {theirs}), Line::plain("x")).sends), std::vector<std::string>{"world"});
  // Here both rules stand in the second list, where their position decides on equal priority. The
  // plugin rule sends first, and then the other one sends and stops.
  const auto sends = run(compile_with({}, {theirs, mine}), Line::plain("x")).sends;
  EXPECT_EQ(texts(sends), (std::vector<std::string>{"plugin", "world"}));
  // Each command names its rule's plugin, so one delayed past that plugin's end can be refused.
  EXPECT_EQ(sends[0].owner, std::optional<std::string>("helper"));
  EXPECT_EQ(sends[1].owner, std::nullopt);
}

TEST(TriggerEngine, HighlightRecoloursEverySpanAndKeepsTheRest) {
  Line line;
  model::Style bold;
  bold.bold = true;
  bold.bg = model::IndexedColor{4};
  // The pattern matches only the second span, yet both spans must take foreground 9. The second
  // one has to keep its bold flag and background, so a highlight may replace the foreground only.
  line.spans = {{"a ", {}}, {"dragon", bold}};
  const Outcome o = run(compile({rule("h", "dragon", Action::Highlight{9})}), line);
  ASSERT_TRUE(o.line);
  for (const auto& span : o.line->spans) EXPECT_EQ(span.style.fg, model::Color{model::IndexedColor{9}});
  EXPECT_TRUE(o.line->spans[1].style.bold);
  EXPECT_EQ(o.line->spans[1].style.bg, model::Color{model::IndexedColor{4}});
}

TEST(TriggerEngine, CodeActionMakesAScriptJob) {
  const Trigger t = with(rule("c", "(?<who>\\w+) arrives( now)?", Action::Code{"print(matches.who)"}), [](auto& r) {
    r.owner = "greeter";
    // Equal bounds leave nothing to chance, so the drawn delay can be compared with exactly 2.0.
    r.delay_min = r.delay_max = 2;
  });
  const Outcome o = run(compile({t}), Line::plain("Ann arrives"));
  ASSERT_EQ(o.jobs.size(), 1u);
  const ScriptJob& job = o.jobs[0];
  EXPECT_EQ(job.source, "print(matches.who)");
  // Index 0 is the whole match. The optional last group took no part but keeps its place as an
  // empty string, so the positions of the groups do not depend on the line.
  EXPECT_EQ(job.matches.groups, (std::vector<std::string>{"Ann arrives", "Ann", ""}));
  EXPECT_EQ(job.matches.named, (std::vector<std::pair<std::string, std::string>>{{"who", "Ann"}}));
  EXPECT_EQ(job.rule, (RuleRef{"c", "rule c"}));
  EXPECT_EQ(job.owner, std::optional<std::string>("greeter"));
  ASSERT_TRUE(job.delay);
  EXPECT_DOUBLE_EQ(job.delay->count(), 2.0);
}

TEST(TriggerEngine, ANameGivenToSeveralGroupsIsOnePairFromTheGroupThatTookPart) {
  struct Case {
    const char* pattern;
    const char* line;
    std::vector<std::pair<std::string, std::string>> named;
  };
  // (?J) allows several groups to share a name. In the last case n belongs to groups 1, 3 and 4;
  // only group 4 matches c, so the result is the one pair n and c, and m is absent because its
  // group was not set. In the third case the rule matches x with neither group set, which leaves
  // no pair at all.
  const Case cases[] = {
      {"(?J)(?<n>a)|(?<n>b)", "a", {{"n", "a"}}},
      {"(?J)(?<n>a)|(?<n>b)", "b", {{"n", "b"}}},
      {"(?J)x(?:(?<n>a)|(?<n>b))?", "x", {}},
      {"(?J)(?<n>a)|(?<m>q)|(?<n>b)|(?<n>c)", "c", {{"n", "c"}}},
  };
  for (const auto& c : cases) {
    const Outcome o = run(compile({rule("a", c.pattern, Action::Code{"f()"})}), Line::plain(c.line));
    ASSERT_EQ(o.jobs.size(), 1u) << c.pattern << " on " << c.line;
    EXPECT_EQ(o.jobs[0].matches.named, c.named) << c.pattern << " on " << c.line;
  }
}

TEST(TriggerEngine, RoutesCopyTheLineAsItStandsWhenTheRuleRuns) {
  // Equal priorities keep this order, so the route runs between the two highlights. Its copy must
  // hold colour 2, while the line that is shown ends up with colour 5.
  const std::vector<Trigger> rules = {
      rule("h1", "chat", Action::Highlight{2}),
      rule("r", "chat", Action::Route{"comms", true}),
      rule("h2", "chat", Action::Highlight{5}),
  };
  const Outcome o = run(compile(rules), Line::plain("[chat] hi"));
  ASSERT_TRUE(o.line);
  EXPECT_EQ(o.line->spans[0].style.fg, model::Color{model::IndexedColor{5}});
  ASSERT_EQ(o.routed.size(), 1u);
  EXPECT_EQ(o.routed[0].pane, "comms");
  EXPECT_TRUE(o.routed[0].keep);
  EXPECT_EQ(o.routed[0].line.spans[0].style.fg, model::Color{model::IndexedColor{2}});

  // Without keep the line is hidden, but the pane still gets its copy.
  const Outcome hidden = run(compile({rule("r", "chat", Action::Route{"comms", false})}), Line::plain("[chat] hi"));
  EXPECT_FALSE(hidden.line);
  ASSERT_EQ(hidden.routed.size(), 1u);
  EXPECT_FALSE(hidden.routed[0].keep);
}

TEST(TriggerEngine, WindowLinesCountBreaks) {
  struct Case {
    const char* pattern;
    bool multiline;
    MatchType type;
    int window;
  };
  // The window is one more than the number of line breaks in the pattern, up to 10: the twelve
  // numbers have 11 breaks but still give 10. A regex counts both a real newline and the escape
  // for one, but not an escaped backslash followed by the letter n. Plain text counts real
  // newlines only. A rule that is not multi-line has a window of 1, whatever its pattern holds.
  const Case cases[] = {
      {"a\\nb", true, MatchType::regex, 2},   {"a\nb", true, MatchType::regex, 2},
      {"a\\\\nb", true, MatchType::regex, 1}, {"a\\nb\\nc", true, MatchType::regex, 3},
      {"a\\nb", false, MatchType::regex, 1},  {"a\\nb", true, MatchType::plain, 1},
      {"a\nb", true, MatchType::plain, 2},    {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", true, MatchType::regex, 10},
      {"", true, MatchType::regex, 1},
  };
  for (const auto& c : cases) {
    Trigger t = rule("m", c.pattern, Action::Gag{});
    t.multiline = c.multiline;
    t.match_type = c.type;
    const CompiledList list = compile({t});
    ASSERT_EQ(list.size(), 1u) << c.pattern;
    EXPECT_EQ(list.rules()[0].window_lines, c.window) << c.pattern;
  }
}

TEST(TriggerEngine, MultiLineRulesMatchTheirWindow) {
  Trigger t = rule("m", "^You see:\\n(.*)\\nExits: (.*)$", Action::Send{"saw %1 going %2"});
  t.multiline = true;
  const CompiledList list = compile({t});
  EXPECT_EQ(list.max_window(), 3);
  // The window is 3, so the current line is joined with the last two lines of the history, and the
  // oldest one stays outside. The captures then come from two different lines: a sword from the
  // history and north from the current line.
  const Outcome o = run(list, Line::plain("Exits: north"), {Line::plain("old"), Line::plain("You see:"), Line::plain("a sword")});
  EXPECT_EQ(texts(o.sends), std::vector<std::string>{"saw a sword going north"});
  EXPECT_TRUE(o.line);
}

TEST(TriggerEngine, MultiLineGagRetractsItsWindowEvenWithoutHistory) {
  Trigger t = rule("m", "a\\nb\\nc", Action::Gag{});
  t.multiline = true;
  const Outcome first = run(compile({t}), Line::plain("c"));
  EXPECT_TRUE(first.line);  // one line alone cannot hold three
  // The first branch can match one line alone, but the two breaks in the second still make the
  // window 3. The count comes from that window and not from the history, so it is 3 - 1 = 2
  // although no earlier line was passed in.
  Trigger loose = rule("m", "x|a\\nb\\nc", Action::Gag{});
  loose.multiline = true;
  const Outcome alone = run(compile({loose}), Line::plain("x"));
  EXPECT_FALSE(alone.line);
  EXPECT_EQ(alone.retract, 2u);
}

TEST(TriggerEngine, MultiLineRouteSendsTheWholeBlockOldestFirst) {
  for (const bool keep : {false, true}) {
    Trigger t = rule("m", "^Begin\\n.*\\nEnd$", Action::Route{"notes", keep});
    t.multiline = true;
    // Begin and middle come from the history and End is the current line, so one match fills the
    // window of 3 and gives three routed entries.
    const Outcome o = run(compile({t, rule("h", "End", Action::Highlight{3})}), Line::plain("End"),
                          {Line::plain("Begin"), Line::plain("middle")});
    ASSERT_EQ(o.routed.size(), 3u);
    EXPECT_EQ(o.routed[0].line.text(), "Begin");
    EXPECT_EQ(o.routed[1].line.text(), "middle");
    EXPECT_EQ(o.routed[2].line.text(), "End");
    for (const auto& r : o.routed) EXPECT_EQ(r.keep, keep);
    EXPECT_EQ(o.line.has_value(), keep);
    // Without keep the whole block leaves the main output: the current line is hidden, and the two
    // before it, already shown, are counted for retraction. With keep nothing is taken back.
    EXPECT_EQ(o.retract, keep ? 0u : 2u);
  }
}

TEST(Alias, ExpandsTheFirstMatchingAlias) {
  // The list mixes each kind of action except code, which has its own test, because an alias has
  // to give a result even when its action sends nothing.
  const std::vector<Trigger> aliases = {
      rule("kk", "^kk (\\w+)$", Action::Send{"kill %1"}),
      rule("two", "^two$", Action::Send{"one\ntwo"}),
      rule("gag", "^quiet$", Action::Gag{}),
      rule("hl", "^shine$", Action::Highlight{3}),
      rule("rt", "^route$", Action::Route{"p", false}),
      rule("self", "^loop$", Action::Send{"loop"}),
      with(rule("off", "^off$", Action::Send{"never"}), [](auto& t) { t.enabled = false; }),
  };
  const CompiledList list = compile(aliases);
  struct Case {
    const char* command;
    std::optional<std::vector<std::string>> lines;  // nullopt: no alias matched
  };
  // No match and an empty result are different things: nullopt means no alias applied, while the
  // gag alias matched and leaves nothing to send. Highlight and route have no commands of their
  // own, so the typed command comes back unchanged. The loop alias yields its own text once, which
  // shows that the output of an alias is not expanded again. The pattern for kk starts with ^, so
  // xkk orc does not match.
  const Case cases[] = {
      {"kk orc", std::vector<std::string>{"kill orc"}},
      {"xkk orc", std::nullopt},
      {"two", std::vector<std::string>{"one", "two"}},
      {"quiet", std::vector<std::string>{}},
      {"shine", std::vector<std::string>{"shine"}},
      {"route", std::vector<std::string>{"route"}},
      {"loop", std::vector<std::string>{"loop"}},
      {"off", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = expand_alias(list, c.command);
    if (!c.lines) {
      EXPECT_FALSE(result) << c.command;
      continue;
    }
    ASSERT_TRUE(result) << c.command;
    ASSERT_TRUE(std::holds_alternative<AliasLines>(*result)) << c.command;
    EXPECT_EQ(texts(std::get<AliasLines>(*result).lines), *c.lines) << c.command;
  }
  EXPECT_FALSE(expand_alias(compile({}), "anything"));
}

TEST(Alias, PriorityAndWorldBeforePlugin) {
  // Lower numbers run first and 1 is below the default, so this alias wins even from the end of
  // the second list.
  const Trigger low = with(rule("low", "^go$", Action::Send{"low"}), [](auto& t) { t.priority = 1; });
  const Trigger mine = rule("mine", "^go$", Action::Send{"mine"});
  const Trigger plugin = with(rule("plug", "^go$", Action::Send{"plugin"}), [](auto& t) { t.owner = "p"; });
  // Reads the result without a check, so it may be used only where go matches an alias that yields
  // at least one line.
  auto first = [](const CompiledList& list) { return std::get<AliasLines>(*expand_alias(list, "go")).lines[0].text; };
  EXPECT_EQ(first(compile_with({mine}, {plugin, low})), "low");
  EXPECT_EQ(first(compile_with({mine}, {plugin})), "mine");
  EXPECT_EQ(std::get<AliasLines>(*expand_alias(compile_with({}, {plugin}), "go")).lines[0].owner,
            std::optional<std::string>("p"));
}

TEST(Alias, CodeAliasKeepsItsDelay) {
  const Trigger t = with(rule("c", "^cast (\\w+)$", Action::Code{"cast(matches[2])"}), [](auto& r) {
    r.delay_min = r.delay_max = 2;
  });
  // A code alias gives an AliasScript in place of AliasLines. The script is not run here; the test
  // only looks at the job that carries its captures and its delay.
  const auto result = expand_alias(compile({t}), "cast fire");
  ASSERT_TRUE(result && std::holds_alternative<AliasScript>(*result));
  const ScriptJob& job = std::get<AliasScript>(*result).job;
  EXPECT_EQ(job.matches.groups, (std::vector<std::string>{"cast fire", "fire"}));
  ASSERT_TRUE(job.delay);
  EXPECT_DOUBLE_EQ(job.delay->count(), 2.0);
}

// The prefiltered engine must give exactly what plain in-order matching gives: random rule sets
// of realistic shapes, large enough to build the prefilter on its own thread.
TEST(TriggerEngine, PrefilteredMatchingEqualsPlainMatching) {
  // The fixed seed gives the same rules and lines each time the same build runs, so a failure can
  // be repeated.
  std::mt19937 rng(2026);
  // Some shapes give a prefilter clear fixed text, such as dragon, while others give it little or
  // none, such as the run of digits or the alternatives. Lookarounds, anchors and a line break are
  // mixed in, since a filter that judged them wrongly would lose matches.
  const std::vector<std::string> shapes = {
      "^(\\w+) tells you '(.*)'$", "You are (hungry|thirsty)", "HP: (\\d+)", "\\bgold\\b", "(?<!un)lock",
      "^<(\\d+)hp (\\d+)mp>", "arrives from the (north|south|east|west)", "drops? (a|an|the) (\\w+)",
      "a\\nb", "^Exits: (.*)$", "[Oo]rc", "\\d{3,}", "sword(?= of)", "dragon", "(?:ka|ki)boom"};
  // The words are mostly pieces of the shapes, so random lines often match or nearly match: lock
  // stands beside unlock, and orc beside Orc.
  const std::vector<std::string> words = {"Bob", "tells", "you", "'hi'", "You", "are", "hungry", "HP:", "12",
                                          "gold", "unlock", "lock", "<10hp", "5mp>", "arrives", "from", "the", "north",
                                          "drops", "a", "sword", "of", "fire", "Exits:", "orc", "Orc", "1234",
                                          "dragon", "kaboom", "b", "\xE2\x84\xAA"};
  for (int round = 0; round < 6; ++round) {
    std::vector<Trigger> rules;
    for (int i = 0; i < 400; ++i) {
      // The remainder is 0 about one time in three, and only then is a random word added to the
      // shape.
      Trigger t = rule(std::to_string(i), shapes[rng() % shapes.size()] + (rng() % 3 ? "" : words[rng() % words.size()]),
                       Action::Send{"r" + std::to_string(i) + " %1"});
      t.priority = static_cast<std::int32_t>(rng() % 5);
      t.case_sensitive = rng() % 4 == 0;
      t.multiline = rng() % 10 == 0;
      t.stop = rng() % 40 == 0;
      t.enabled = rng() % 20 != 0;
      if (rng() % 10 == 0) t.match_type = MatchType::plain;
      // Values 4 to 9 keep the Send action, so about six rules in ten send and the other four
      // kinds get about a tenth each.
      const int kind = static_cast<int>(rng() % 10);
      if (kind == 0) t.action = Action::Gag{};
      if (kind == 1) t.action = Action::Highlight{static_cast<std::uint8_t>(rng() % 256)};
      if (kind == 2) t.action = Action::Route{"pane", rng() % 2 == 0};
      if (kind == 3) t.action = Action::Code{"x()"};
      rules.push_back(std::move(t));
    }
    // Compiled over an earlier list that differs in some patterns and flags, as an edit installs it.
    std::vector<Trigger> earlier = rules;
    // Values 4 and 5 change nothing, so about a third of the rules stay as they were and can lend
    // their compiled patterns. Where a pattern or a flag differs, borrowing the old regex would
    // show up as a difference from the plain list.
    for (auto& t : earlier) {
      const int change = static_cast<int>(rng() % 6);
      if (change == 0) t.pattern = shapes[rng() % shapes.size()];
      if (change == 1) t.case_sensitive = !t.case_sensitive;
      if (change == 2) t.match_type = t.match_type == MatchType::plain ? MatchType::regex : MatchType::plain;
      if (change == 3) t.multiline = !t.multiline;
    }
    const CompiledList before = compile(earlier);
    const CompiledList filtered = compile(rules, Prefiltered::yes, {&before});
    // Without this wait the comparison could run before the prefilter is in use and would prove
    // nothing about it.
    filtered.wait_for_prefilter();
    ASSERT_TRUE(filtered.prefilter_ready());
    const CompiledList plain = compile(rules, Prefiltered::no);
    std::vector<Line> history;
    for (int n = 0; n < 300; ++n) {
      std::string text;
      // A length of 0 is possible, so empty lines are matched too.
      const int len = static_cast<int>(rng() % 9);
      for (int k = 0; k < len; ++k) text += (k ? " " : "") + words[rng() % words.size()];
      Line line = Line::plain(text);
      line.prompt = rng() % 5 == 0;
      const Outcome a = run(filtered, line, history);
      const Outcome b = run(plain, line, history);
      EXPECT_EQ(a.line, b.line) << text;
      EXPECT_EQ(texts(a.sends), texts(b.sends)) << text;
      EXPECT_EQ(a.jobs.size(), b.jobs.size()) << text;
      EXPECT_EQ(a.routed, b.routed) << text;
      EXPECT_EQ(a.retract, b.retract) << text;
      history.push_back(line);
      // Nine earlier lines and the current one make 10, the largest window a rule can have, so
      // older lines would make no difference.
      if (history.size() > 9) history.erase(history.begin());
    }
  }
}

TEST(TriggerEngine, CompileReusesUnchangedPatternsAndNamesTheRulesLeftOut) {
  const std::vector<Trigger> earlier = {rule("a", "dra(?<what>gon)", Action::Gag{}), rule("b", "orc", Action::Gag{})};
  const CompiledList before = compile(earlier);
  struct Case {
    const char* what;
    Trigger changed;
    bool shared;
  };
  // The pattern, case, match type and multi-line flag decide how the regex is compiled, so a
  // change to one of them needs a new regex. Name, action and priority do not touch it, and the
  // old one can be shared.
  const std::vector<Case> cases = {
      {"another name and action", with(earlier[0], [](Trigger& t) { t.name = "x"; t.action = Action::Send{"y"}; }), true},
      {"another priority", with(earlier[0], [](Trigger& t) { t.priority = 5; }), true},
      {"another pattern", with(earlier[0], [](Trigger& t) { t.pattern = "dra(?<what>ke)"; }), false},
      {"case sensitive", with(earlier[0], [](Trigger& t) { t.case_sensitive = true; }), false},
      {"plain text", with(earlier[0], [](Trigger& t) { t.match_type = MatchType::plain; }), false},
      {"multi-line", with(earlier[0], [](Trigger& t) { t.multiline = true; }), false},
  };
  for (const auto& c : cases) {
    const CompiledList after = compile({c.changed, earlier[1]}, Prefiltered::yes, {&before});
    ASSERT_EQ(after.size(), 2u) << c.what;
    // A changed priority may move the rule to the second place, so it is looked up by its id.
    const Compiled& a = after.rules()[0].trigger.id == "a" ? after.rules()[0] : after.rules()[1];
    // Equal addresses prove the sharing: two regexes compiled separately would each hold their own
    // list of groups.
    EXPECT_EQ(&a.regex.named_groups() == &before.rules()[0].regex.named_groups(), c.shared) << c.what;
    // Only the regex may be borrowed. The rest of the rule has to come from the new list, or an
    // edit of its name or action would be lost.
    EXPECT_EQ(a.trigger.name, c.changed.name) << c.what;
    const bool plain = c.changed.match_type == MatchType::plain;  // escaped, so it names no group
    EXPECT_EQ(a.names, plain ? std::vector<std::string>{} : std::vector<std::string>{"what"}) << c.what;
  }

  // A plugin's bad pattern is the plugin's to report; the world's is named with the engine's text.
  Trigger plugin = rule("p", "(", Action::Gag{});
  plugin.owner = "greeter";
  std::vector<CompileProblem> problems;
  const CompiledList with_bad = compile_with({earlier[0], rule("bad", "a(b", Action::Gag{})}, {plugin},
                                             Prefiltered::yes, {&before, &problems});
  // Three rules go in, and the two with an unclosed parenthesis are left out.
  EXPECT_EQ(with_bad.size(), 1u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].id, "bad");
  EXPECT_NE(problems[0].error.find("missing closing parenthesis"), std::string::npos) << problems[0].error;
}

// Installs mostly keep the order of the installed list; lists that do not still borrow every
// unchanged pattern, wherever it moved.
TEST(TriggerEngine, CompileLendsUnchangedPatternsWhereverTheyMoved) {
  std::vector<Trigger> earlier;
  for (int i = 0; i < 6; ++i) earlier.push_back(rule("r" + std::to_string(i), "pat" + std::to_string(i) + "(x)?", Action::Gag{}));
  const CompiledList before = compile(earlier);
  auto reversed = earlier;
  std::reverse(reversed.begin(), reversed.end());
  auto without_two = earlier;
  without_two.erase(without_two.begin() + 2);
  auto with_front = earlier;
  with_front.insert(with_front.begin(), rule("new", "fresh", Action::Gag{}));
  auto twice = earlier;
  // The copy has its own id but the same pattern, so one old rule must lend its regex to two new
  // ones.
  twice.push_back(with(earlier[3], [](Trigger& t) { t.id = "again"; }));
  auto switched = earlier;
  switched[4].enabled = false;
  auto moved = earlier;
  moved[1].priority = 500;
  struct Case {
    const char* what;
    std::vector<Trigger> list;
  };
  const Case cases[] = {
      {"the same list", earlier},
      {"one switched off", switched},
      {"one moved to the end by its priority", moved},
      {"reversed", reversed},
      {"one deleted", without_two},
      {"one added at the front", with_front},
      {"a pattern given twice", twice},
  };
  for (const auto& c : cases) {
    const CompiledList after = compile(c.list, Prefiltered::yes, {&before});
    // Disabled rules are compiled as well, so the sizes agree even where one rule is switched off.
    ASSERT_EQ(after.size(), c.list.size()) << c.what;
    for (const Compiled& now : after.rules()) {
      // Each pattern in the earlier list is different, so at most one old rule can be the lender.
      // The added rule finds none, which is right for it alone.
      const Compiled* lender = nullptr;
      for (const Compiled& old : before.rules())
        if (old.trigger.pattern == now.trigger.pattern) lender = &old;
      if (lender)
        EXPECT_EQ(&now.regex.named_groups(), &lender->regex.named_groups()) << c.what << ": " << now.trigger.id;
      else
        EXPECT_EQ(now.trigger.id, "new") << c.what;
      // The borrowed regex must not bring the lender's rule along. Each id occurs once in a list,
      // so the lookup finds the very rule that was passed in, with its own priority and enabled
      // flag.
      EXPECT_EQ(now.trigger, *std::find_if(c.list.begin(), c.list.end(), [&](const Trigger& t) { return t.id == now.trigger.id; }))
          << c.what;
    }
  }
}

// Switching a rule off makes a new list over the same compiled rules and prefilter, differing only
// in its flags; it must match exactly as a list compiled with those rules disabled.
TEST(TriggerEngine, SwitchedOffListSharesTheCompiledRulesAndPrefilter) {
  std::vector<Trigger> rules;
  // The remainder gives each id to two rules: 7 belongs to both word7 and word157. The closing
  // word boundary keeps the pattern word1 from matching inside word157.
  for (int i = 0; i < 300; ++i)
    rules.push_back(rule(std::to_string(i % 150), "word" + std::to_string(i) + "\\b", Action::Send{"r" + std::to_string(i)}));
  Trigger three = rule("three", "^a\\nb\\nc$", Action::Gag{});
  three.multiline = true;
  rules.push_back(three);
  const CompiledList list = compile(rules);
  list.wait_for_prefilter();
  EXPECT_EQ(list.max_window(), 3);

  const CompiledList off = list.switched_off("7").switched_off("three");
  // The same address shows that no rule was compiled again, and the finished prefilter is there
  // without a second wait.
  EXPECT_EQ(&off.shared(), &list.shared());
  EXPECT_TRUE(off.prefilter_ready());
  EXPECT_EQ(off.max_window(), 1);  // the only multi-line rule is off
  EXPECT_EQ(list.max_window(), 3);  // the source list is untouched

  std::vector<Trigger> reference_rules = rules;
  // The reference reaches the same state by another way, with the rules disabled before compiling,
  // so it does not depend on switched_off being right.
  for (auto& t : reference_rules) t.enabled = t.id != "7" && t.id != "three";
  const CompiledList reference = compile(reference_rules);
  // word157 has to stay silent because it shares the id 7. In word8 word7 only rule 8 may send,
  // and word149 shows that other rules still work.
  for (const char* text : {"word7", "word157", "word8 word7", "word149", "a\nb\nc", "none"}) {
    EXPECT_EQ(texts(run(off, Line::plain(text)).sends), texts(run(reference, Line::plain(text)).sends)) << text;
    // The flags must hold without the prefilter as well.
    EXPECT_EQ(texts(run(off.unfiltered(), Line::plain(text)).sends), texts(run(reference, Line::plain(text)).sends))
        << text;
  }
  EXPECT_EQ(texts(run(list, Line::plain("word7")).sends), std::vector<std::string>{"r7"});
  EXPECT_TRUE(run(off, Line::plain("word157")).sends.empty());  // both rules with id 7 are off

  // An id that no rule has must leave each flag as it was.
  const CompiledList unknown = list.switched_off("no such id");
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(unknown.enabled(i), list.enabled(i));
}

namespace {

// Each build of the builder stops here until the test opens it, so the order of events is the test's.
struct Gate {
  std::mutex mutex;
  // Serves both directions, the build waiting for open and the test waiting for entered, so
  // notify_all is used to reach whichever side is waiting.
  std::condition_variable changed;
  bool open = false;
  int entered = 0;

  // The entry is counted and announced before the wait, so the test can learn of a build that is
  // still held here. The predicate covers false wake-ups and a gate that was opened earlier, when
  // no further notice would come.
  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  // n is the total number of entries since the start, not the number of builds held at the moment.
  void wait_entered(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered >= n; });
  }
  void let_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return entered;
  }
};

// Large enough to be built by the builder rather than at once.
CompiledList large(int tag, PrefilterBuilder* builder) {
  std::vector<Trigger> rules;
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(tag) + "_" + std::to_string(i);
    rules.push_back(rule(id, "w" + id + "\\b", Action::Send{"r" + id}));
  }
  return compile(std::move(rules), Prefiltered::yes, {nullptr, nullptr, builder});
}

}  // namespace

// Quick edits of a large world: one build at a time, a waiting list superseded without a build,
// the running one stopped, and the newest built. Lists left unfiltered still match the same.
TEST(PrefilterBuilder, BuildsOneListAtATimeAndOnlyTheNewest) {
  EXPECT_TRUE(large(9, nullptr).prefilter_ready());  // without a builder: built at once

  // Declared before the builder so that it is destroyed after it, because the builder's thread
  // calls into the gate.
  Gate gate;
  PrefilterBuilder builder([&] { gate.pass(); });
  const CompiledList first = large(0, &builder);
  // Without this wait the second list could arrive before the first build had started, and the
  // first would be replaced in the queue instead of being held while it runs.
  gate.wait_entered(1);  // first is running, held before its build
  const CompiledList second = large(1, &builder);
  const CompiledList third = large(2, &builder);
  // The gate is still shut, so this returns only because the third list took the place of the
  // second. The wait ends once the matter is settled, with or without a prefilter, which is why
  // prefilter_ready is asked separately.
  second.wait_for_prefilter();  // superseded while it waited: settled, never built
  EXPECT_FALSE(second.prefilter_ready());
  EXPECT_FALSE(third.prefilter_ready());
  EXPECT_EQ(gate.count(), 1);

  // The first build goes on from the gate, finds that it was stopped and makes way for the third.
  gate.let_through();
  first.wait_for_prefilter();
  third.wait_for_prefilter();
  EXPECT_FALSE(first.prefilter_ready());  // stopped before its first rule
  EXPECT_TRUE(third.prefilter_ready());
  EXPECT_EQ(gate.count(), 2);  // first and third; second was never built

  // Neither list got a prefilter, yet both must answer: w0_7 gives r0_7 from the first, and w1_7
  // gives r1_7 from the second.
  for (const auto* list : {&first, &second}) {
    const std::string tag = list == &first ? "0" : "1";
    EXPECT_EQ(run(*list, Line::plain("say w" + tag + "_7 now")).sends, std::vector<Outbound>{Outbound::now("r" + tag + "_7")});
  }
  EXPECT_EQ(run(third, Line::plain("w2_299")).sends, std::vector<Outbound>{Outbound::now("r2_299")});

  // The builder's thread ends when idle and a later list starts one again.
  const CompiledList fourth = large(3, &builder);
  // The gate is still open, so this build goes straight through and only raises the count to 3.
  fourth.wait_for_prefilter();
  EXPECT_TRUE(fourth.prefilter_ready());
  EXPECT_EQ(gate.count(), 3);
}

// The owner's end (a closed tab, quitting) stops the build under way and waits for its thread.
TEST(PrefilterBuilder, EndingStopsTheRunningBuildAndWaitsForItsThread) {
  using namespace std::chrono_literals;
  Gate gate;
  // Held by pointer so that the test can end the builder at a chosen moment while the lists and
  // the gate live on.
  auto builder = std::make_unique<PrefilterBuilder>([&] { gate.pass(); });
  const CompiledList running = large(0, builder.get());
  gate.wait_entered(1);
  const CompiledList waiting = large(1, builder.get());
  // Written by the ending thread and read by the test while both run, so it has to be atomic.
  std::atomic<bool> ended{false};
  // reset blocks until the held build has ended. Called on the test's own thread it would never
  // return, because let_through comes later on that thread.
  std::jthread ender([&] {
    builder.reset();
    ended = true;
  });
  waiting.wait_for_prefilter();  // dropped by the end, never built
  EXPECT_FALSE(waiting.prefilter_ready());
  // The pause gives a builder that does not wait the time to finish and set the flag. One that
  // does wait stays blocked while the gate is shut, however long the pause lasts.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ended);  // still waiting for the held build
  gate.let_through();
  // Joining first makes sure that the flag was set before it is read.
  ender.join();
  EXPECT_TRUE(ended);
  running.wait_for_prefilter();
  EXPECT_FALSE(running.prefilter_ready());
  EXPECT_EQ(gate.count(), 1);
  // The list outlives its builder and still matches without a prefilter.
  EXPECT_EQ(run(running, Line::plain("w0_3")).sends, std::vector<Outbound>{Outbound::now("r0_3")});
}

TEST(Alias, SwitchedOffAliasNoLongerMatches) {
  const CompiledList list = compile({rule("a", "^go$", Action::Send{"first"}), rule("b", "^go$", Action::Send{"second"})},
                                    Prefiltered::no);
  // Both aliases match go and the first in order wins. Switching a off uncovers b, and with both
  // off there is no match at all.
  EXPECT_EQ(std::get<AliasLines>(*expand_alias(list, "go")).lines[0].text, "first");
  EXPECT_EQ(std::get<AliasLines>(*expand_alias(list.switched_off("a"), "go")).lines[0].text, "second");
  EXPECT_FALSE(expand_alias(list.switched_off("a").switched_off("b"), "go"));
}
