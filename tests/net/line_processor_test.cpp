/*
 * Drives a LineProcessor with chunks of server lines and script jobs, and compares the commands it
 * returns and the events it sends. A chunk goes through process, which matches rules, runs scripts
 * and returns the sends, and then through finish, which sends the batch and may hold back lines
 * that a multiline rule could still match. Jobs from outside a chunk go through run_job or panel
 * and then show, and release_all lets go of held lines. Fixture wires the processor to a Recorder,
 * which turns events into text, and to a ScriptedHost, which answers jobs with prepared results.
 */
#include "net/line_processor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using model::Line;
using net::LineProcessor;
using trigger::Action;
using trigger::Trigger;

namespace {

using Clock = net::Clock;
using Strings = std::vector<std::string>;

// Owner and delay keep their defaults; tests that need a plugin's rule or a delayed one set those
// fields on the result.
Trigger rule(std::string id, std::string pattern, Action action, bool multiline = false) {
  Trigger t;
  t.id = id;
  t.name = "rule " + id;
  t.pattern = std::move(pattern);
  t.multiline = multiline;
  t.action = std::move(action);
  return t;
}

std::string texts(const std::vector<Line>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "|") + line.text();
  return out;
}

// Every event and transcript line in one text, so one comparison checks what and in which order.
struct Recorder final : net::EventSink {
  std::string log;
  // Batches, routed lines and panel messages get a short form, and any other event is logged as
  // JSON, so an unexpected one still breaks the comparison. The pending part appears only when the
  // batch carries a pending line.
  void wire(net::Wire event) override {
    if (auto* batch = std::get_if<net::wire::Batch>(&event))
      log += "batch [" + texts(batch->lines) + "]" + (batch->pending ? " pending " + batch->pending->text() : "") + "\n";
    else if (auto* routed = std::get_if<net::wire::Routed>(&event))
      log += "routed " + routed->pane + " [" + texts(routed->lines) + "]\n";
    else if (auto* panel = std::get_if<net::wire::Panel>(&event))
      log += "panel '" + panel->plugin + "' " + panel->body + "\n";
    else
      log += net::to_json(event) + "\n";
  }
  void transcript(const Line& line) override { log += "transcript " + line.text() + "\n"; }
  // Leaves the log empty, so the next expectation covers just what was sent since this call.
  std::string take() { return std::exchange(log, {}); }
};

// Stands in for the Lua host: a job's source names the run it gets.
struct ScriptedHost final : net::ScriptHost {
  // The transparent std::less<> lets panel look up a string_view without building a string.
  std::map<std::string, net::ScriptRun, std::less<>> runs;
  // Every deliver call returns this same value whatever was emitted, so a test sets it before the
  // job that emits.
  net::Delivered delivered;
  std::vector<std::string> ran;
  std::vector<std::string> delivered_from;

  net::ScriptRun run(const trigger::ScriptJob& job) override {
    ran.push_back(job.source);
    auto it = runs.find(job.source);
    // A source with no entry counts as a successful run without output, so tests list just the
    // sources that matter to them.
    return it == runs.end() ? net::ScriptRun{net::ResolvedOut{}} : it->second;
  }
  net::Delivered deliver(std::string_view from, const std::vector<net::Emit>&) override {
    delivered_from.emplace_back(from);
    return delivered;
  }
  // A panel message's body names the run its handler gets; a body with none has nowhere to go.
  std::optional<net::ResolvedOut> panel(std::string_view plugin, std::string_view body) override {
    ran.push_back(std::string(plugin) + ":" + std::string(body));
    auto it = runs.find(body);
    if (it == runs.end()) return std::nullopt;
    // std::get throws on a failed run, so a body given to panel must map to a ResolvedOut.
    return std::get<net::ResolvedOut>(it->second.value);
  }
};

net::ResolvedOut gags() {
  net::ResolvedOut out;
  out.gagged = true;
  return out;
}

// The processor writes to events and, through a lambda holding this, to logged. Both are declared
// before lines, so they outlive it on destruction, and a Fixture must not be moved or copied once
// built.
struct Fixture {
  // The processor gets the same shared cells, so a test can swap rules or change the charset after
  // construction and the processor sees it.
  net::RuleCell triggers = std::make_shared<base::Locked<trigger::CompiledList>>("triggers");
  net::RuleCell aliases = std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
  std::shared_ptr<net::Charset> charset = std::make_shared<net::Charset>();
  Recorder events;
  // Does not own the host, which belongs to the processor; it stays null when a test passes in its
  // own ScriptHost.
  ScriptedHost* host = nullptr;
  std::vector<net::LogNote> logged;
  std::unique_ptr<LineProcessor> lines;
  // Tests move this clock by hand, so hold times can be compared exactly without waiting.
  Clock::time_point now{};

  explicit Fixture(std::vector<Trigger> rules, std::unique_ptr<net::ScriptHost> scripts = nullptr) {
    install(std::move(rules));
    if (!scripts) {
      auto scripted = std::make_unique<ScriptedHost>();
      // The raw pointer is taken before the move and stays valid, because moving a unique_ptr does
      // not move the object it owns.
      host = scripted.get();
      scripts = std::move(scripted);
    }
    lines = std::make_unique<LineProcessor>(LineProcessor::Cells{triggers, aliases, charset}, events,
                                            std::move(scripts), [this](net::LogNote n) { logged.push_back(std::move(n)); });
  }
  // The right side of an assignment is evaluated first, so the rules are compiled before the lock
  // is taken.
  void install(std::vector<Trigger> rules) { *triggers->lock() = trigger::compile(rules); }

  // One chunk as the loop drives it; returns what the server would get.
  net::Sends chunk(std::vector<std::string> texts, std::optional<std::string> pending = std::nullopt) {
    std::vector<Line> input;
    for (auto& t : texts) input.push_back(Line::plain(std::move(t)));
    // Only text logged from here on is searched, so a batch left in the log by an earlier chunk
    // does not fail the check. Panel messages may go out during process, but the batch must wait
    // for finish, after the commands are handed back.
    const std::size_t before = events.log.size();
    net::Sends sends = lines->process(std::move(input));
    EXPECT_EQ(events.log.find("batch", before), std::string::npos) << "a batch went out before the commands";
    lines->finish(pending ? std::optional<Line>(Line::plain(*pending)) : std::nullopt, now);
    return sends;
  }
};

}  // namespace

TEST(LineProcessor, ChunksGiveTheirEventsInOrder) {
  struct Case {
    const char* name;
    std::vector<Trigger> rules;
    std::vector<Strings> chunks;
    std::string events;     // of every chunk, then of release_all
    Strings commands;       // of every chunk
  };
  // A rule of three lines holds two. After zero, one, two the batch is zero alone; other then
  // pushes out one, and release_all sends two and other. If three arrives instead, it completes
  // the match and the held lines vanish, leaving an empty batch that still carries the pending
  // line. Gagged lines count as held too: with start, noise, end the two places go to noise and
  // end, so start leaves at once.
  const Case cases[] = {
      {"no rules: every line at once, the pending line with them",
       {}, {{"a", "b"}}, "batch [a|b] pending >\n", {}},
      {"a trigger gag and a script gag both leave the page without the line",
       {rule("g", "^secret$", Action::Gag{}), rule("s", "^hidden$", Action::Code{"gag"})},
       {{"a", "secret", "hidden", "b"}}, "batch [a|b] pending >\n", {}},
      {"a three-line rule holds the last two server lines of each chunk",
       {rule("m", "^one\\ntwo\\nthree$", Action::Gag{}, true)},
       {{"zero", "one", "two"}, {"other"}}, "batch [zero] pending >\nbatch [one] pending >\nbatch [two|other]\n", {}},
      {"a matching third line blanks the two held lines",
       {rule("m", "^one\\ntwo\\nthree$", Action::Gag{}, true)},
       {{"zero", "one", "two"}, {"three", "four"}}, "batch [zero] pending >\nbatch [] pending >\nbatch [four]\n", {}},
      {"a gagged line still enters the history",
       {rule("g", "^noise$", Action::Gag{}), rule("m", "^start\\nnoise\\nend$", Action::Send{"seen"}, true)},
       {{"x", "y", "start", "noise", "end"}}, "batch [x|y|start] pending >\nbatch [end]\n", {"seen"}},
      {"a route with keep reaches the transcript once, with its batch",
       {rule("r", "^tell", Action::Route{"tells", true})},
       {{"tell a", "x"}}, "batch [tell a|x] pending >\nrouted tells [tell a]\n", {}},
      {"a route without keep goes to the transcript when routed",
       {rule("r", "^tell", Action::Route{"tells", false})},
       {{"tell a", "x"}}, "batch [x] pending >\ntranscript tell a\nrouted tells [tell a]\n", {}},
      {"routes are grouped by pane in the order of their first line",
       {rule("c", "^chat", Action::Route{"chat", false}), rule("t", "^tell", Action::Route{"tells", false})},
       {{"chat 1", "tell 2", "chat 3"}},
       "batch [] pending >\ntranscript chat 1\ntranscript tell 2\ntranscript chat 3\nrouted chat [chat 1|chat 3]\n"
       "routed tells [tell 2]\n",
       {}},
      {"rule commands come back in line order",
       {rule("a", "^(\\w+) arrives", Action::Send{"greet %1\nbow"})},
       {{"Bob arrives", "Ann arrives"}}, "batch [Bob arrives|Ann arrives] pending >\n", {"greet Bob", "bow", "greet Ann", "bow"}},
  };
  for (const auto& c : cases) {
    Fixture f(c.rules);
    // Serves the one case whose rule runs a script called gag; the other cases do not use it.
    f.host->runs["gag"] = {gags()};
    Strings commands;
    for (const auto& texts : c.chunks) {
      net::Sends sends = f.chunk(texts, ">");
      commands.insert(commands.end(), sends.commands.begin(), sends.commands.end());
    }
    // Sends what the last chunk left held, without a pending line. Cases with nothing held get no
    // further batch from it.
    f.lines->release_all(std::nullopt);
    EXPECT_EQ(f.events.take(), c.events) << c.name;
    EXPECT_EQ(commands, c.commands) << c.name;
    EXPECT_FALSE(f.lines->hold_until()) << c.name;
  }
}

TEST(LineProcessor, HoldUntilFollowsTheLastChunkThatLeftLinesHeld) {
  // A rule of two lines holds one line, so x stays back and y later pushes it out.
  Fixture f({rule("m", "^a\\nb$", Action::Gag{}, true)});
  f.chunk({"x"});
  EXPECT_EQ(f.lines->hold_until(), f.now + net::hold_back);
  f.now += std::chrono::milliseconds(100);
  f.chunk({"y"});
  EXPECT_EQ(f.lines->hold_until(), f.now + net::hold_back);  // every such chunk moves it
  // Only one batch came from two chunks: the first had nothing to show and no pending line, so it
  // sent none.
  EXPECT_EQ(f.events.take(), "batch [x]\n");
  f.lines->release_all(Line::plain(">"));
  EXPECT_EQ(f.events.take(), "batch [y] pending >\n");
  EXPECT_FALSE(f.lines->hold_until());
  f.lines->release_all(Line::plain(">"));  // nothing held: no batch
  EXPECT_EQ(f.events.take(), "");
}

// The window is read per line: a list installed between two lines takes effect at once, and no
// history is kept while no rule spans lines.
TEST(LineProcessor, HistoryIsKeptOnlyWhileARuleSpansLines) {
  const Trigger two = rule("m", "^start\\nend$", Action::Send{"both"}, true);
  // The first start arrives while no rule spans lines, so it is not remembered and the end in the
  // next chunk finds nothing before it. Once the rule is in, start and end in one chunk match.
  Fixture f({});
  f.chunk({"start"});
  f.install({two});
  EXPECT_TRUE(f.chunk({"end"}).commands.empty());
  EXPECT_EQ(f.chunk({"start", "end"}).commands, Strings{"both"});
}

TEST(LineProcessor, DelayedCommandsAreEncodedWhenTheirLineIsProcessed) {
  // One action holds three commands, one per line. The middle one has a Cyrillic letter that
  // Windows-1252 has no byte for, so two delayed commands remain.
  Trigger t = rule("d", "^go$", Action::Send{"caf\xC3\xA9\nbad \xD0\xB6\nnow"});
  // Equal bounds leave no range to pick from, so the delay is exactly 2 seconds.
  t.delay_min = t.delay_max = 2;
  Fixture f({t, rule("n", "^go$", Action::Send{"at once"})});
  f.charset->set(charset::Encoding::Windows1252, true);
  const net::Sends sends = f.chunk({"go"});
  // The switch to UTF-8 comes before the delayed commands would be sent. Their bytes are already
  // fixed, so the accented e stays the single byte E9 and does not become C3 A9.
  f.charset->set(charset::Encoding::Utf8, true);
  EXPECT_EQ(sends.commands, Strings{"at once"});
  ASSERT_EQ(sends.delayed.size(), 2u);
  EXPECT_EQ(std::get<net::DelayedRaw>(sends.delayed[0]).bytes, "caf\xE9\r\n");
  EXPECT_DOUBLE_EQ(std::get<net::DelayedRaw>(sends.delayed[0]).delay.count(), 2.0);
  EXPECT_EQ(std::get<net::DelayedRaw>(sends.delayed[1]).bytes, "now\r\n");
  ASSERT_EQ(f.logged.size(), 1u);  // the one the encoding cannot hold is dropped with a warning
  EXPECT_EQ(f.logged[0].message, "a command could not be encoded for this world");
}

// Three rules match the same line. The first runs at once and its emits are delivered before the
// plugin's rule runs, the second becomes a delayed job, and the third runs for its owner, radar.
TEST(LineProcessor, ScriptOutputJoinsTheChunk) {
  Trigger delayed = rule("later", "^go$", Action::Code{"later"});
  delayed.delay_min = delayed.delay_max = 1;
  Trigger plugin = rule("p", "^go$", Action::Code{"plugin"});
  plugin.owner = "radar";
  Fixture f({rule("s", "^go$", Action::Code{"says"}), delayed, plugin});
  net::ResolvedOut says;
  says.to_send = {"one"};
  says.injected = {Line::note("echo")};
  says.pane_lines = {{"chat", Line::plain("to pane")}};
  says.panel_messages = {"{\"n\":1}"};
  says.emits = {{"out", "1"}};
  f.host->runs["says"] = {says};
  net::ResolvedOut plugin_out;
  plugin_out.panel_messages = {"{\"n\":2}"};
  f.host->runs["plugin"] = {plugin_out};
  // One delivered command is due now and joins the chunk's commands; the other waits 3 seconds and
  // joins the delayed list as encoded bytes.
  f.host->delivered.commands = {trigger::Outbound::now("wired"), {"late", trigger::Delay(3)}};
  f.host->delivered.injected = {Line::note("wired echo")};
  f.host->delivered.panels = {{"radar", "{\"n\":3}"}};

  const net::Sends sends = f.chunk({"go", "x"});
  EXPECT_EQ(f.host->ran, (Strings{"says", "plugin"}));  // the delayed job is not run here
  // The empty name stands for a rule without an owner. The plugin's run has no emits, so there is
  // no second delivery.
  EXPECT_EQ(f.host->delivered_from, Strings{""});
  EXPECT_EQ(sends.commands, (Strings{"one", "wired"}));
  ASSERT_EQ(sends.delayed.size(), 2u);  // in the order they were met
  EXPECT_EQ(std::get<net::DelayedRaw>(sends.delayed[0]).bytes, "late\r\n");
  EXPECT_EQ(std::get<net::DelayedJob>(sends.delayed[1]).job.source, "later");
  // Panel messages go out while the rules run, ahead of the batch, and n 3 comes before n 2
  // because the first rule's delivery finishes before the plugin's rule starts. Injected lines
  // land right after go, the line that caused them, and before x.
  EXPECT_EQ(f.events.take(),
            "panel '' {\"n\":1}\npanel 'radar' {\"n\":3}\npanel 'radar' {\"n\":2}\n"
            "batch [go|echo|wired echo|x]\ntranscript to pane\nrouted chat [to pane]\n");
}

TEST(LineProcessor, JobsFromTheChannelShowAtOnce) {
  // Gives the processor a line to hold, so the test can tell the job's own lines from those
  // waiting in the outbox.
  Fixture f({rule("m", "^a\\nb$", Action::Gag{}, true)});
  net::ResolvedOut out;
  out.to_send = {"cmd"};
  out.injected = {Line::note("note")};
  out.pane_lines = {{"chat", Line::plain("p1")}, {"chat", Line::plain("p2")}};
  out.panel_messages = {"{}"};
  out.gagged = true;
  f.host->runs["timer"] = {out};
  f.chunk({"held"});
  f.events.take();

  trigger::ScriptJob job;
  job.source = "timer";
  // run_job returns the output without sending the commands or showing the note; the caller sends
  // the commands and passes the rest to show.
  net::JobOutput output = f.lines->run_job(job);
  EXPECT_EQ(output.sends.commands, Strings{"cmd"});
  EXPECT_TRUE(output.gagged);
  f.lines->show(std::move(output), Line::plain(">"));
  // Each pane line here is routed by itself, straight after its transcript entry, while a chunk
  // would group p1 and p2 into one routed event.
  EXPECT_EQ(f.events.take(),
            "panel '' {}\nbatch [note] pending >\ntranscript p1\nrouted chat [p1]\ntranscript p2\nrouted chat [p2]\n");
  f.lines->release_all(std::nullopt);
  EXPECT_EQ(f.events.take(), "batch [held]\n");  // what the outbox held is still there
}

TEST(LineProcessor, PanelMessagesRunAsTheirPluginsOwnJob) {
  Fixture f({});
  net::ResolvedOut out;
  out.to_send = {"cmd"};
  out.injected = {Line::note("note")};
  out.pane_lines = {{"chat", Line::plain("p1")}};
  out.panel_messages = {"{\"back\":1}"};
  out.emits = {{"out", "1"}};
  out.gagged = true;
  f.host->runs["handled"] = {out};
  f.host->delivered.commands = {trigger::Outbound::now("wired"), {"late", trigger::Delay(3)}};
  f.host->delivered.injected = {Line::note("wired echo")};

  // The host has no run for this body and returns nothing, and panel passes that on as an empty
  // optional. The attempt still appears in ran.
  EXPECT_FALSE(f.lines->panel("radar", "nowhere"));
  auto output = f.lines->panel("radar", "handled");
  ASSERT_TRUE(output);
  EXPECT_EQ(f.host->ran, (Strings{"radar:nowhere", "radar:handled"}));
  // Its panel messages go back to the plugin's own panel, its emits leave from the plugin.
  EXPECT_EQ(f.host->delivered_from, Strings{"radar"});
  // The command delivered for the emit follows the handler's own, and the late one goes to the
  // delayed list, just as in a chunk.
  EXPECT_EQ(output->sends.commands, (Strings{"cmd", "wired"}));
  ASSERT_EQ(output->sends.delayed.size(), 1u);
  EXPECT_EQ(std::get<net::DelayedRaw>(output->sends.delayed[0]).bytes, "late\r\n");
  f.lines->show(std::move(*output), std::nullopt);
  EXPECT_EQ(f.events.take(), "panel 'radar' {\"back\":1}\nbatch [note|wired echo]\ntranscript p1\nrouted chat [p1]\n");
}

// Failures count per rule and in a row. Four failures, a success and four more stay under the
// limit of 5, and the next one reaches it. The notice appears with that failure, and
// switch_off_failing_rules then disables the rule and returns its id.
TEST(LineProcessor, FailingRulesAreCountedAndSwitchedOffAtTheLimit) {
  Trigger heal = rule("heal", "^hurt$", Action::Code{"fails"});
  heal.name = "Heal";
  Trigger blank = rule("blank", "^bleed$", Action::Code{"fails"});
  blank.name = "  ";
  Fixture f({heal, blank, rule("keep", "^hurt$", Action::Send{"still here"})});
  *f.aliases->lock() = trigger::compile({rule("heal", "^h$", Action::Send{"x"})}, trigger::Prefiltered::no);
  f.host->runs["fails"] = {net::ScriptRun::Failed{"attempt to call a nil value"}};
  f.host->runs["works"] = {net::ResolvedOut{}};

  for (int i = 0; i < 4; ++i) f.chunk({"hurt"});
  // The job names the rule heal, so its success clears the count that the chunks built up; without
  // it the first hurt of the next loop would be the fifth failure.
  trigger::ScriptJob works{"works", {}, trigger::RuleRef{"heal", "Heal"}, std::nullopt, std::nullopt};
  f.lines->run_job(works);  // a success ends the run of failures
  for (int i = 0; i < 4; ++i) f.chunk({"hurt"});
  EXPECT_TRUE(f.lines->switch_off_failing_rules().empty());
  f.events.take();

  f.chunk({"hurt"});
  EXPECT_EQ(f.events.take(),
            "batch [hurt|Script error: attempt to call a nil value|Heal was disabled after 5 errors. Its code is still "
            "there to fix.]\n");
  EXPECT_EQ(f.lines->switch_off_failing_rules(), Strings{"heal"});
  EXPECT_FALSE(f.triggers->lock()->enabled(0));
  // The alias has the same id as the failing trigger, and switching off goes by id in both lists.
  EXPECT_FALSE(f.aliases->lock()->enabled(0));
  EXPECT_EQ(f.chunk({"hurt"}).commands, Strings{"still here"});  // the other rules go on
  EXPECT_EQ(f.events.take(), "batch [hurt]\n");
  // Four, four and one failures give nine notes. The last hurt adds none, because the rule is off
  // by then.
  EXPECT_EQ(f.logged.size(), 9u);
  EXPECT_EQ(f.logged[0].message, "script failed");
  EXPECT_EQ(f.logged[0].fields, (std::vector<std::pair<std::string_view, std::string>>{{"error", "attempt to call a nil value"}}));

  // Five failures reach the limit again. A name made of spaces counts as no name, so the notice
  // says An unnamed rule.
  for (int i = 0; i < 5; ++i) f.chunk({"bleed"});
  EXPECT_NE(f.events.take().find("An unnamed rule was disabled after 5 errors."), std::string::npos);

  // A job without a rule shows its error every time and is never counted.
  trigger::ScriptJob anonymous{"fails", {}, std::nullopt, std::nullopt, std::nullopt};
  // Six runs go past the limit, yet each injects a single line, the error, with no notice about a
  // disabled rule.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.lines->run_job(anonymous).injected.size(), 1u);
  EXPECT_EQ(f.lines->switch_off_failing_rules(), Strings{"blank"});
  // Switching a rule off also drops its count, so neither heal nor blank leaves an entry behind.
  EXPECT_TRUE(f.lines->failures().in_a_row.empty());
}

TEST(LineProcessor, WithoutLuaCodeRulesDoNothing) {
  Trigger own = rule("own", "^go$", Action::Code{"send('x')"});
  Trigger plugin = rule("plug", "^go$", Action::Code{"send('y')"});
  plugin.owner = "radar";
  std::vector<net::LogNote> host_log;
  // NoScripts gets its own log function, so its warning lands in host_log and f.logged stays
  // empty. The plugin's rule causes that warning, while the user's own code rule is passed over
  // silently.
  Fixture f({own, plugin}, std::make_unique<net::NoScripts>([&](net::LogNote n) { host_log.push_back(std::move(n)); }));
  EXPECT_TRUE(f.chunk({"go"}).commands.empty());
  EXPECT_EQ(f.events.take(), "batch [go]\n");
  ASSERT_EQ(host_log.size(), 1u);
  EXPECT_EQ(host_log[0], (net::LogNote{net::LogLevel::Warn, "brask::script", "a rule outlived its plugin; not run",
                                       {{"plugin", "radar"}}}));
  EXPECT_TRUE(f.logged.empty());
}

// Switching off replaces the list within one hold of the lock, so a list that set_triggers
// installed meanwhile is the one switched, and nothing is compiled again.
TEST(LineProcessor, SwitchOffRacesInstalledLists) {
  // Three lists with the same ids but different patterns, so a list can be told apart by its
  // compiled data. In each one the failing rule comes last, after 300 others.
  std::vector<trigger::CompiledList> lists;
  for (int n = 0; n < 3; ++n) {
    std::vector<Trigger> rules;
    for (int i = 0; i < 300; ++i)
      rules.push_back(rule(std::to_string(i), "w" + std::to_string(n) + "_" + std::to_string(i) + "\\b",
                           Action::Send{"r" + std::to_string(i)}));
    rules.push_back(rule("bad", "^hurt$", Action::Code{"fails"}));
    lists.push_back(trigger::compile(rules));
    // With the prefilter ready before the race, a list that is not ready later would mean it had
    // been compiled again.
    lists.back().wait_for_prefilter();
  }
  Fixture f({});
  f.host->runs["fails"] = {net::ScriptRun::Failed{"boom"}};
  std::atomic<std::size_t> installed{0};
  *f.triggers->lock() = lists[0];

  // Joined on every way out of the test, an assertion included.
  std::jthread installer([&](std::stop_token stop) {
    // Starts at 1 because list 0 is already in the cell.
    for (std::size_t n = 1; !stop.stop_requested(); ++n) {
      {
        // The list and its index change under one lock, so whoever holds the lock reads an index
        // that belongs to the list in the cell.
        auto cell = f.triggers->lock();
        *cell = lists[n % lists.size()];
        installed.store(n % lists.size());
      }
      std::this_thread::yield();
    }
  });
  trigger::ScriptJob bad{"fails", {}, trigger::RuleRef{"bad", "Bad"}, std::nullopt, std::nullopt};
  const std::size_t bad_index = lists[0].size() - 1;
  int switched = 0;
  for (int round = 0; round < 200; ++round) {
    // The count starts again after each switch-off, so every round needs the full number of
    // failures.
    for (unsigned i = 0; i < net::script_failure_limit; ++i) f.lines->run_job(bad);
    ASSERT_EQ(f.lines->switch_off_failing_rules(), Strings{"bad"});
    // Holding the lock keeps the installer out while the list and the index are compared. The
    // guard ends with the round, so a failed assertion releases it before the thread is joined.
    auto cell = f.triggers->lock();
    const trigger::CompiledList& now = lists[installed.load()];
    ASSERT_EQ(&cell->shared(), &now.shared()) << round;  // never a stale or a recompiled list
    ASSERT_TRUE(cell->prefilter_ready());
    // The installer may have put in a fresh list, with the rule enabled, between the switch-off
    // and this lock. The number of rounds therefore depends on timing and is recorded at the end,
    // not asserted.
    if (!cell->enabled(bad_index)) ++switched;
  }
  installer.request_stop();
  // With the installer gone no list can replace the switched one, so the checks below no longer
  // depend on timing.
  installer.join();
  // This run and the loop after it, which starts at 1, add up to exactly the failure limit.
  f.lines->run_job(bad);
  for (unsigned i = 1; i < net::script_failure_limit; ++i) f.lines->run_job(bad);
  f.lines->switch_off_failing_rules();
  const trigger::CompiledList final_list = *f.triggers->lock();
  EXPECT_EQ(&final_list.shared(), &lists[installed.load()].shared());
  EXPECT_FALSE(final_list.enabled(bad_index));
  // Switching off one rule must leave the 300 before it enabled.
  for (std::size_t i = 0; i < bad_index; ++i) ASSERT_TRUE(final_list.enabled(i));
  RecordProperty("switched_rounds", switched);
}
