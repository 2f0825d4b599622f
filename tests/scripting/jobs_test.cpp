/*
 * Runs small Lua scripts through a LuaHost and checks what comes back: commands to send, panel
 * messages, start-up notes, log entries and rules to disable. The fixture shares its variables,
 * wires and aliases with the host, so a test can rewrite the wires or aliases after start() and
 * the next delivery sees them. The host pointer is null until start() has run. From there, jobs go
 * through run or run_job, panel input through panel, and emitted messages through deliver, which
 * follows the wires from one plugin to the next.
 */
#include "scripting/jobs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logs/temp_folder.hpp"
#include "scripting/plugin_boot.hpp"
#include "trigger/engine.hpp"

namespace {

// Keeps the order of the commands, since the routing tests compare whole lists. Delayed commands
// are left out, so a test that expects both kinds has to check delayed_texts as well.
std::vector<std::string> now_texts(const net::Delivered& d) {
  std::vector<std::string> out;
  for (const auto& c : d.commands)
    if (!c.delay) out.push_back(c.text);
  return out;
}

std::vector<std::string> delayed_texts(const net::Delivered& d) {
  std::vector<std::string> out;
  for (const auto& c : d.commands)
    if (c.delay) out.push_back(c.text);
  return out;
}

using boot_test::boot;
using boot_test::to_command;
using boot_test::to_input;
using net::LogNote;
using net::PluginBoot;
using trigger::ScriptJob;

// GoogleTest builds a new fixture for each test, so folders, wires and logs do not carry over. The
// host is declared last and is therefore destroyed first, while the database folder and the log
// vector its callback writes to still exist.
struct Host : ::testing::Test {
  testing_support::TempFolder home;
  std::shared_ptr<base::Locked<vars::Vars>> vars = std::make_shared<base::Locked<vars::Vars>>("vars");
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires =
      std::make_shared<base::Locked<std::vector<profiles::Wire>>>("wires");
  std::shared_ptr<base::Locked<trigger::CompiledList>> aliases =
      std::make_shared<base::Locked<trigger::CompiledList>>("aliases");
  // Grows through the callback given to the host and is not cleared by start(), so a test that
  // starts twice sees the entries of both hosts.
  std::vector<LogNote> logged;
  // Filled while the host is constructed. start() does not empty it, so a test that starts again
  // must clear it first to see just the new notes.
  std::vector<model::Line> notes;
  std::unique_ptr<net::LuaHost> host;

  // Database files are made and synced inside runs; a loaded machine can take longer than 100 ms.
  void start(const std::vector<PluginBoot>& boots, script::RunLimits limits = {std::chrono::seconds(2)}) {
    // The paths depend on the temp folder alone, so a second start() in the same test opens the
    // same database files as the first.
    net::ScriptParts parts{std::make_unique<db::Store>(home.path() / "Data" / "W", home.path() / "Data"), vars, {},
                           wires, aliases, std::make_shared<net::Charset>()};
    // The new host is fully built before the assignment destroys an old one. A test that needs the
    // old host gone first must call host.reset() itself.
    host = std::make_unique<net::LuaHost>(std::move(parts), boots, notes, [this](LogNote n) { logged.push_back(n); },
                                          limits);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& n : logged) out.push_back(n.message);
    return out;
  }
  // Without an owner the job runs in the main state, otherwise in the named plugin's state. Each
  // job carries the same rule id, r1, so failures of different scripts count against one rule.
  static ScriptJob job(std::string source, std::optional<std::string> owner = std::nullopt) {
    ScriptJob j;
    j.source = std::move(source);
    j.owner = std::move(owner);
    j.rule = trigger::RuleRef{"r1", "Heal"};
    return j;
  }
};

std::vector<std::string> texts(const std::vector<model::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text());
  return out;
}

// Covers three outcomes of a start-up: nothing to report, an error, and output that has nowhere to
// go. The plugin that raised an error still counts among the three, and the texts given to Send
// and Echo appear in no note.
TEST_F(Host, StartUpRunsEntryScriptsAndKeepsFailedPlugins) {
  start({boot("quiet", ""), boot("broken", "On('in', function(m) Send('heard ' .. m) end) error('oops', 0)"),
         boot("loud", "Emit('ready', true) Send('never') Echo('never')")});
  EXPECT_TRUE(host->has_main());
  ASSERT_EQ(host->plugins().size(), 3u);
  EXPECT_EQ(texts(notes), (std::vector<std::string>{
                              "A plugin failed to start: oops\nstack traceback:\n\t[C]: in function 'error'\n\t"
                              "src/script:1009:1: in main chunk\n\t[C]: in ?",
                              "loud emitted while starting up, which reaches nothing. Emit from a trigger, a timer "
                              "or your panel instead."}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"a plugin's script failed to load",
                                                  "emitted while loading, before anything could hear it"}));
  // The handler registered before the failure still hears its wire.
  wires->lock()->push_back(to_input("", "out", "broken", "in"));
  // The body of an emit is JSON text, so the quoted x is decoded to the Lua string x before the
  // handler joins it to 'heard '.
  net::Delivered d = host->deliver("", {net::Emit{"out", "\"x\""}});
  EXPECT_EQ(now_texts(d), std::vector<std::string>{"heard x"});
}

TEST_F(Host, JobsRunInTheirOwnersState) {
  start({boot("p", "x = 'plugin' function Sendit() Send(x) end")});
  auto own = host->run(job("x = 'main' Send(x)"));
  ASSERT_TRUE(std::holds_alternative<net::ResolvedOut>(own.value));
  EXPECT_EQ(std::get<net::ResolvedOut>(own.value).to_send, std::vector<std::string>{"main"});
  // Runs after the main job has set its own x to 'main'. Getting 'plugin' here shows that the two
  // states do not share globals.
  auto plugin = host->run(job("Sendit()", "p"));
  ASSERT_TRUE(std::holds_alternative<net::ResolvedOut>(plugin.value));
  EXPECT_EQ(std::get<net::ResolvedOut>(plugin.value).to_send, std::vector<std::string>{"plugin"});
  // Without the echo capability Echo is nil in the plugin's state.
  auto failed = host->run(job("Echo('x')", "p"));
  // Failed means the script was run and raised an error; NotRun, checked below, means there was no
  // owner to run it in.
  ASSERT_TRUE(std::holds_alternative<net::ScriptRun::Failed>(failed.value));
  auto gone = host->run(job("Send('x')", "gone"));
  EXPECT_TRUE(std::holds_alternative<net::ScriptRun::NotRun>(gone.value));
  EXPECT_EQ(messages().back(), "a rule outlived its plugin; not run");
}

// The count is of consecutive failures. Four errors, one success and four more errors make eight
// in total, yet nothing is disabled; the next error is the fifth since the success and puts r1 on
// the list.
TEST_F(Host, FifthFailureInARowDisablesTheRule) {
  start({});
  net::ScriptFailures failures;
  for (int i = 0; i < 4; ++i) (void)net::run_job(*host, job("error('x', 0)"), failures, {});
  (void)net::run_job(*host, job("SetVar('ok', 1)"), failures, {});
  for (int i = 0; i < 4; ++i) (void)net::run_job(*host, job("error('x', 0)"), failures, {});
  EXPECT_TRUE(failures.to_disable.empty());
  auto fifth = net::run_job(*host, job("error('x', 0)"), failures, {});
  // The fifth failure yields two lines, the error itself and then the notice, which uses the
  // rule's name while to_disable holds its id.
  EXPECT_EQ(texts(fifth.injected), (std::vector<std::string>{"Script error: x\nstack traceback:\n\t[C]: in function "
                                                             "'error'\n\tsrc/script:1009:1: in main chunk\n\t[C]: in ?",
                                                             "Heal was disabled after 5 errors. Its code is still there "
                                                             "to fix."}));
  EXPECT_EQ(failures.to_disable, std::vector<std::string>{"r1"});
}

TEST_F(Host, PanelMessagesReachTheirHandler) {
  start({boot("p", "Panel.on(function(m) Panel.send({got = m.n}) Gag() end)")});
  auto out = host->panel("p", R"({"n":2})");
  ASSERT_TRUE(out);
  // The number 2 arrives as m.n and returns as JSON text under another key. The Gag call after
  // Panel.send does not take the message back.
  EXPECT_EQ(out->panel_messages, std::vector<std::string>{R"({"got":2})"});
  EXPECT_FALSE(host->panel("p", "not json"));
  // The body is valid JSON this time, so the false result comes from the plugin name, which
  // matches no plugin.
  EXPECT_FALSE(host->panel("other", "{}"));
}

// Breadth first means that all wires of A are served before the b that x emits on the way. That is
// why z comes last, after the command wire's text, although x emitted b before y ran.
TEST_F(Host, WiresRouteBreadthFirstWithinTheirLimits) {
  start({boot("x", "On('a', function(m) Send('x') Emit('b', m) end)"), boot("y", "On('a', function(m) Send('y') end)"),
         boot("z", "On('b', function(m) Send('z') Panel.send(m) end)")});
  *wires->lock() = {to_input("", "A", "x", "a"), to_input("", "A", "y", "a"), to_input("x", "b", "z", "b"),
                    to_input("p", "A", "y", "a"), to_input("", "A", "missing", "a"), to_command("", "A", "   "),
                    to_command("", "A", "  look  ")};
  net::Delivered d = host->deliver("", {net::Emit{"A", "1"}, net::Emit{"A", "not json"}});
  // The wire from p is not followed because the sender is the empty name, the missing plugin is
  // passed over, and the blank command sends nothing. The spaces around look are kept. The second
  // emit is not JSON and adds nothing, not even a second look.
  EXPECT_EQ(now_texts(d), (std::vector<std::string>{"x", "y", "  look  ", "z"}));
  ASSERT_EQ(d.panels.size(), 1u);
  EXPECT_EQ(d.panels[0].plugin, "z");
  EXPECT_EQ(d.panels[0].body, "1");
}

// The plugin's output is wired to its own input, so each run causes the next. Eight runs happen,
// the ninth is refused, and the refusal is logged once.
TEST_F(Host, LoopingWireStopsAfterEightHops) {
  start({boot("p", "On('in', function(m) Send('ran') Emit('out', m) end)")});
  *wires->lock() = {to_input("p", "out", "p", "in")};
  net::Delivered d = host->deliver("p", {net::Emit{"out", "0"}});
  EXPECT_EQ(now_texts(d).size(), 8u);
  EXPECT_EQ(messages(), std::vector<std::string>{"a wire went round too many times; stopping here"});
}

TEST_F(Host, OneMessageReachesAtMost64Places) {
  start({boot("p", "On('in', function(m) Send('ran') end)")});
  for (int i = 0; i < 70; ++i) wires->lock()->push_back(to_input("", "out", "p", "in"));
  net::Delivered d = host->deliver("", {net::Emit{"out", "0"}});
  // Of the 70 wires 64 are served, and the six left over share a single log entry.
  EXPECT_EQ(now_texts(d).size(), 64u);
  EXPECT_EQ(messages(), std::vector<std::string>{"one message reached too many places; stopping here"});
}

// The limit of 64 covers the whole deliver call, including messages emitted along the way. After
// 60 deliveries four remain, so of the ten emits just the first four are passed on, as c1 to c4.
// Deliveries that find no handler use up the limit too.
TEST_F(Host, EmitsOfALateDeliveryQueueOnlyWhatTheCallHasLeft) {
  start({boot("p", "On('burst', function() for i = 1, 10 do Emit('more', i) end end)"
                   " On('count', function(m) Send('c' .. m) end)")});
  // 59 deliveries that run nothing (no such input), then the burst as the 60th.
  for (int i = 0; i < 59; ++i) wires->lock()->push_back(to_input("", "A", "p", "none"));
  wires->lock()->push_back(to_input("", "A", "p", "burst"));
  wires->lock()->push_back(to_input("p", "more", "p", "count"));
  net::Delivered d = host->deliver("", {net::Emit{"A", "0"}});
  EXPECT_EQ(now_texts(d), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
  // Unlike a message with too many wires, a burst cut short while it is being queued leaves no log
  // entry.
  EXPECT_TRUE(logged.empty());
}

// The failing plugin is wired first, so the 'ok' from the second one proves that routing went on
// after the error.
TEST_F(Host, AFailingWiredInputLeavesTheOtherWiresOfItsMessage) {
  start({boot("bad", "On('in', function() error('broken', 0) end)"), boot("good", "On('in', function() Send('ok') end)")});
  *wires->lock() = {to_input("", "A", "bad", "in"), to_input("", "A", "good", "in")};
  net::Delivered d = host->deliver("", {net::Emit{"A", "{}"}});
  EXPECT_EQ(now_texts(d), std::vector<std::string>{"ok"});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "a wired input failed");
  EXPECT_EQ(logged[0].fields.at(0), (std::pair<std::string_view, std::string>{"plugin", "bad"}));
}

TEST_F(Host, WiredCommandPassesThroughAliasesWithDelaysEncodedNow) {
  start({});
  trigger::Trigger alias;
  alias.id = "a";
  alias.name = "a";
  alias.pattern = "^go$";
  // Equal bounds fix the delay, so the result does not depend on a random choice.
  alias.delay_min = alias.delay_max = 2;
  alias.action = trigger::Action::Send{"north\nsouth"};
  // The copy takes over the delay as well, which is why both bounds are set back to 0 below;
  // otherwise its output would not belong in the immediate list.
  trigger::Trigger code = alias;
  code.id = "c";
  code.pattern = "^cast$";
  code.delay_min = code.delay_max = 0;
  code.action = trigger::Action::Code{"Send('from code')"};
  *aliases->lock() = trigger::compile({alias, code});
  *wires->lock() = {to_command("", "A", "go"), to_command("", "A", "cast")};
  net::Delivered d = host->deliver("", {net::Emit{"A", "null"}});
  EXPECT_EQ(now_texts(d), std::vector<std::string>{"from code"});
  // The two-line action becomes two delayed commands. The word go itself is in neither list,
  // because the alias replaced it.
  EXPECT_EQ(delayed_texts(d), (std::vector<std::string>{"north", "south"}));
}

TEST_F(Host, DroppingTheHostRollsBackAndClosesDatabases) {
  start({});
  // The table is created before BEGIN, so it is already committed when the run ends with the
  // transaction open. Only the inserted row is at stake.
  auto begun = host->run(job("local d = Db('notes') d:exec('CREATE TABLE IF NOT EXISTS t(a)') d:exec('BEGIN')"
                             " d:exec('INSERT INTO t VALUES(1)')"));
  ASSERT_TRUE(std::holds_alternative<net::ResolvedOut>(begun.value));
  // Must come before the second start(), or the new host would be built while the old one still
  // held its open transaction.
  host.reset();
  start({});
  // The check is made inside the script: a count other than 0 makes assert raise, and the run
  // would then not give a ResolvedOut.
  auto counted = host->run(job("assert(Db('notes'):one('SELECT count(*) AS n FROM t').n == 0)"));
  EXPECT_TRUE(std::holds_alternative<net::ResolvedOut>(counted.value));
}

const std::string shared_notice =
    "Script opened the shared database \"common\". Every world in Brask can read and write it, and a world export "
    "does not carry it.";

// std::count returns a signed number; the cast lets callers compare it with unsigned literals.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(Host, SharedNoticeOutlivesTheOutputThatDroppedIt) {
  // Taken by a plugin's start-up, whose output is dropped: shown with the start-up notes.
  start({boot("p", "SharedDb('common'):exec('CREATE TABLE IF NOT EXISTS t(a)') Echo('dropped')")});
  EXPECT_EQ(texts(notes), std::vector<std::string>{shared_notice});
  net::ScriptFailures failures_first;
  // Same host and same database, but the notice was already shown at start-up, so this run must
  // not bring it again.
  auto later = net::run_job(*host, job("SharedDb('common'):exec('INSERT INTO t VALUES(1)')"), failures_first, {});
  EXPECT_TRUE(later.injected.empty());

  // Taken by a run that failed after the call: the next run shown carries it, once.
  notes.clear();
  // A new host has not given the notice yet, and with no plugins nothing opens the database at
  // start-up, so the notes stay empty.
  start({});
  EXPECT_TRUE(notes.empty());
  net::ScriptFailures failures;
  auto failed = net::run_job(*host, job("SharedDb('common'):exec('INSERT INTO t VALUES(2)') error('after', 0)"),
                             failures, {});
  EXPECT_EQ(count_of(texts(failed.injected), shared_notice), 0u);
  auto next = net::run_job(*host, job("Send('plain')"), failures, {});
  // This script never touches the database; the notice it carries was held back from the failed
  // run before it.
  EXPECT_EQ(texts(next.injected), std::vector<std::string>{shared_notice});
  auto after = net::run_job(*host, job("SharedDb('common'):exec('INSERT INTO t VALUES(3)')"), failures, {});
  EXPECT_TRUE(after.injected.empty());
}

TEST_F(Host, CostlyRunsFailAtTheirTimeLimitAndFiveSwitchTheRuleOff) {
  // Uses the default limits in place of the two seconds of start(), since each of the ten runs
  // below is meant to use up its time.
  start({}, script::RunLimits{});
  // Each upper() call works through 4 * 2^20 = 4194304 characters. The second script wraps the
  // loop in pcall, which would catch an ordinary error, yet the run must still fail.
  for (const char* code : {"local s = ('x'):rep(4 * 2^20) while true do local t = s:upper() end",
                           "return pcall(function() local s = ('x'):rep(4 * 2^20) while true do s:upper() end end)"}) {
    SCOPED_TRACE(code);
    // Fresh for each script, because both report as r1 and the count has to begin at zero.
    net::ScriptFailures failures;
    for (int i = 0; i < 5; ++i) {
      auto out = net::run_job(*host, job(code), failures, {});
      ASSERT_FALSE(out.injected.empty());
      // rfind with position 0 can match just at the start of the text, so this is a prefix test
      // that ignores the traceback.
      EXPECT_EQ(out.injected[0].text().rfind("Script error: script exceeded its time limit", 0), 0u)
          << out.injected[0].text();
    }
    EXPECT_EQ(failures.to_disable, std::vector<std::string>{"r1"});
    // The same state must still be able to run a job after five runs were cut off.
    auto fine = host->run(job("Send('fine')"));
    ASSERT_TRUE(std::holds_alternative<net::ResolvedOut>(fine.value));
  }
}

TEST_F(Host, StartUpScriptsThatLoopInTheLibraryStillStart) {
  // Most entries put the work inside one library call instead of in Lua code. The metatables claim
  // huge lengths for empty tables, so the calls get long without needing memory: inserting at
  // position 1 of a length of 2^62 means moving that many slots.
  const char* hostile[] = {
      "local s = string.rep('', 2^62)",
      "table.move({}, 1, 2^53, 1, {})",
      "table.insert(setmetatable({}, {__len = function() return 2^62 end}), 1, 'x')",
      "table.remove(setmetatable({}, {__len = function() return 2^62 end}), 1)",
      "table.sort(setmetatable({}, {__len = function() return 2^31 - 2 end, __index = tostring, __newindex = rawequal}))",
      "table.concat(setmetatable({}, {__len = function() return 2^40 end, __index = rawlen}))",
      "local s = ('x'):rep(4 * 2^20) while true do local t = s:upper() end",
  };
  std::vector<PluginBoot> boots;
  // Names follow the position, p0 to p6. The handler is appended after the code, so it is
  // registered only if the code before it finishes.
  for (const char* code : hostile) boots.push_back(boot("p" + std::to_string(boots.size()), std::string(code) + " On('in', function() Send('alive') end)"));
  start(boots, script::RunLimits{});
  ASSERT_EQ(host->plugins().size(), boots.size());
  // The empty repetition returns at once; every other one fails at its time limit.
  ASSERT_EQ(notes.size(), boots.size() - 1);
  for (const auto& line : texts(notes)) {
    EXPECT_EQ(line.rfind("A plugin failed to start: script exceeded its time limit", 0), 0u) << line;
  }
  // p0 holds the empty repetition, the one script that gets as far as registering its handler.
  wires->lock()->push_back(to_input("", "out", "p0", "in"));
  EXPECT_EQ(now_texts(host->deliver("", {net::Emit{"out", "1"}})), std::vector<std::string>{"alive"});
  auto own = host->run(job("Send('main')"));
  ASSERT_TRUE(std::holds_alternative<net::ResolvedOut>(own.value));
}

}  // namespace
