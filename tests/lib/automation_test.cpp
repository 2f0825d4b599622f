// Variables, key macros and timers of a session, read from a test-held receiver of the session's
// outgoing channel; timers run on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calls.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_settings.hpp"
#include "lib/connected.hpp"
#include "lib/macro_items.hpp"
#include "lib/timers.hpp"
#include "profiles/store.hpp"
#include "profiles/world_fixture.hpp"
#include "timer/manual_clock.hpp"

using namespace std::chrono_literals;
using testing_support::Connected;
using testing_support::ManualClock;

namespace {

// The id and the name are built from the key before the key is moved into the macro, so these
// lines can't be reordered. For "F2" the result is id "m-F2" and name "macro F2", the pair the
// code job's rule is compared with below.
macros::Macro macro(std::string key, trigger::Action action) {
  macros::Macro m;
  m.id = "m-" + key;
  m.name = "macro " + key;
  m.key = std::move(key);
  m.action = std::move(action);
  return m;
}

// Id and name are both "a-" plus the pattern, and the pattern is moved only after they are built.
// No delay is set here, so a test that needs one sets delay_min and delay_max itself.
trigger::Trigger alias(std::string pattern, std::string send) {
  trigger::Trigger t;
  t.id = "a-" + pattern;
  t.name = t.id;
  t.pattern = std::move(pattern);
  t.action = trigger::Action::Send{std::move(send)};
  return t;
}

// A timer of a plain interval; tests then change mode, one_shot, owner or code on the returned
// copy. The id is copied, not moved, because the name is built from it on the next line.
timer::Timer every(std::string id, double secs, std::string command) {
  timer::Timer t;
  t.id = id;
  t.name = "timer " + id;
  t.interval_secs = secs;
  t.command = std::move(command);
  return t;
}

// Reads error() only after a failure. Success gives the empty string, so comparing with a message
// also fails when the command unexpectedly succeeds.
std::string error_of(const lib::Outcome& outcome) { return outcome ? "" : outcome.error(); }

// Keeps the order of the items and skips those that are not raw bytes, such as a code job. A job
// in place of a line therefore shows as a missing entry, not as an exception.
std::vector<std::string> raw_texts(const std::vector<net::Outgoing>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (auto* raw = std::get_if<net::Outgoing::Raw>(&item.value)) out.push_back(raw->bytes);
  return out;
}

}  // namespace

// Session 3 is asked before anything was set for it and answers an empty list, not an error.
TEST(SessionVars, SetVarsInstallsTheListWholeAndGetVarsAnswersInNameOrder) {
  auto state = std::make_shared<lib::ConnState>();
  EXPECT_EQ(*lib::commands::get_vars(*state, 3), "[]");
  // Names are trimmed before they are compared. " a " is therefore the same variable as "a", and
  // the later value 2 wins. A name of one space and one no-break space trims to nothing and is
  // dropped. The order of the answer is by byte, which puts "B" before "a".
  ASSERT_TRUE(lib::commands::set_vars(*state, 3, {{"a", "1"}, {" a ", "2"}, {" \xC2\xA0", "3"}, {"b", "y"}, {"B", "x"}}));
  EXPECT_EQ(*lib::commands::get_vars(*state, 3),
            R"([{"name":"B","value":"x"},{"name":"a","value":"2"},{"name":"b","value":"y"}])");
  // Marked for the running connection's next save.
  EXPECT_TRUE(lib::session(*state, 3)->vars->lock()->dirty);
}

TEST(FireMacro, BuildsTheItemsOfEveryFiredMacro) {
  Connected c;
  c.aliases({alias("^kill (\\w+)$", "aim %1\nfire\nloot %1")});
  // One text that meets each rule of line splitting: the carriage return goes, the empty line and
  // the line of spaces are skipped, the spaces around "say hi" stay. "kill rat" matches the alias
  // and becomes three lines, so five items are expected from this one key.
  auto spaced = macro("F1", trigger::Action::Send{"north\r\n\n  \n  say hi  \nkill rat"});
  auto code = macro("F2", trigger::Action::Code{"Send('x')"});
  // Minimum and maximum are equal, so the wait is exactly two seconds and not a random one between
  // them. It passes in real time here, which is why the take below allows 10s.
  code.delay_min = code.delay_max = 2;
  code.owner = "plug";
  auto shown = macro("F3", trigger::Action::Highlight{3});
  auto plugin_lines = macro("F4", trigger::Action::Send{"wave\nkill bat"});
  plugin_lines.owner = "plug";
  *c.session->macros.lock() = {spaced, code, shown, plugin_lines};

  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F1"), "true");
  EXPECT_EQ(c.raws(5), (std::vector<std::string>{"north\r\n", "  say hi  \r\n", "aim rat\r\n", "fire\r\n", "loot rat\r\n"}));

  // Received items pile up in c.items over the whole test. Without this clear, the items of F1
  // would count towards the next take.
  c.items.clear();
  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F2"), "true");
  auto items = c.take(1, 10s);
  ASSERT_EQ(items.size(), 1u);
  const auto& job = std::get<net::Outgoing::Job>(items[0].value).job;
  EXPECT_EQ(job.source, "Send('x')");
  EXPECT_EQ(job.rule, (trigger::RuleRef{"m-F2", "macro F2"}));
  EXPECT_EQ(job.owner, "plug");
  EXPECT_FALSE(job.delay);

  // A plugin's lines carry its id, expanded ones too, so a switch-off can still hold them back.
  c.items.clear();
  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F4"), "true");
  const auto lines = c.take(4, 10s);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& item : lines) EXPECT_EQ(std::get<net::Outgoing::Raw>(item.value).owner, "plug");
  // A key macro is the player's own input, its code job too: the loop ends an unfinished line first.
  for (const auto& item : lines) EXPECT_EQ(item.source, net::Source::player);
  // This is still the code job of F2: items is a local copy, so clearing c.items above did not
  // touch it.
  EXPECT_EQ(items[0].source, net::Source::player);
  c.items.clear();
  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F1"), "true");
  for (const auto& item : c.take(5, 10s)) EXPECT_FALSE(std::get<net::Outgoing::Raw>(item.value).owner);

  c.items.clear();
  // F3 is bound, so the answer is true, although a highlight has nothing to send. F9 is bound to
  // no macro and answers false. Neither may leave an item in the channel, which the receive below
  // checks.
  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F3"), "true");
  EXPECT_EQ(*lib::commands::fire_macro(*c.state, 1, "F9"), "false");
  bool closed = false;
  EXPECT_FALSE(c.receiver->try_receive(closed));
}

// Calls macro_items directly, with no session or channel, so the delays can be read off the items
// without waiting for them.
TEST(FireMacro, TheMacrosDelayWaitsOnlyForItsCodeAndTheLinesNoAliasChanged) {
  auto rules = alias("^kill (\\w+)$", "aim %1\nfire");
  rules.delay_min = rules.delay_max = 1;
  const auto aliases = trigger::compile({rules});
  auto sends = macro("F1", trigger::Action::Send{"kill rat\nflee"});
  sends.delay_min = sends.delay_max = 3;
  auto code = macro("F2", trigger::Action::Code{"Send('x')"});
  code.delay_min = code.delay_max = 2;
  auto items = lib::macro_items({&sends, &code}, aliases, charset::Encoding::Utf8);
  ASSERT_TRUE(items);
  std::vector<std::optional<std::chrono::nanoseconds>> delays;
  for (const auto& d : *items) delays.push_back(d.delay);
  // "kill rat" becomes "aim rat" and "fire", each with the alias's 1s in place of the macro's 3s.
  // "flee" matches no alias and keeps 3s, and the code job has its own 2s. The items stay in the
  // order of the macros and their lines, not in the order they fall due.
  EXPECT_EQ(delays, (std::vector<std::optional<std::chrono::nanoseconds>>{1s, 1s, 3s, 2s}));
  // The code job itself waits no more once queued.
  EXPECT_FALSE(std::get<net::Outgoing::Job>(items->back().item.value).job.delay);
}

TEST(FireMacro, AnUnencodableLineSendsNothingOfTheFiring) {
  Connected c;
  // Windows-1251 has no é, so the second line of the macro cannot be encoded, while the first and
  // third can.
  c.session->charset->set(charset::Encoding::Windows1251, true);
  *c.session->macros.lock() = {macro("F1", trigger::Action::Send{"first\ncaf\xC3\xA9\nthird"})};
  const auto error = error_of(lib::commands::fire_macro(*c.state, 1, "F1"));
  EXPECT_NE(error.find("Nothing was sent."), std::string::npos) << error;
  bool closed = false;
  // "first" comes before the bad line and would be in the channel if lines were queued as they are
  // encoded. An empty channel shows that the whole firing is encoded before any of it is queued.
  EXPECT_FALSE(c.receiver->try_receive(closed));
}

// The chord is looked up before the connection is checked. An unbound key therefore answers false,
// with or without a connection, and a bound one reports that its lines have nowhere to go.
TEST(FireMacro, WithoutAConnectionOnlyABoundChordFails) {
  auto state = std::make_shared<lib::ConnState>();
  auto s = lib::session(*state, 1);
  *s->macros.lock() = {macro("F1", trigger::Action::Send{"look"})};
  EXPECT_EQ(error_of(lib::commands::fire_macro(*state, 1, "F1")), "Not connected.");
  EXPECT_EQ(*lib::commands::fire_macro(*state, 1, "F2"), "false");
}

TEST(SetMacros, KeepsThePluginsMacrosAfterTheGivenOnes) {
  auto state = std::make_shared<lib::ConnState>();
  auto s = lib::session(*state, 1);
  auto plugin = macro("F5", trigger::Action::Send{"plugin"});
  plugin.owner = "p";
  // The plugins' macros have a list of their own in the session. set_macros builds the list in use
  // from the given macros followed by these, so this must be filled before the call.
  s->plugin_rules.lock()->macros = {plugin};
  auto mine = macro("F1", trigger::Action::Send{"mine"});
  // An owner in the given list must not survive: the first macro below has none. Otherwise a macro
  // of the player's could pass for a plugin's.
  mine.owner = "forged";
  ASSERT_TRUE(lib::commands::set_macros(*state, 1, {mine}));
  // Takes a copy, so the lock is released at the end of this statement and the later set_macros
  // can take it again.
  auto list = *s->macros.lock();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].owner);
  EXPECT_EQ(list[1].owner, "p");
  // An empty list removes the player's macro and leaves the plugin's. One entry, not two or three,
  // also shows that a call replaces the earlier list and does not add to it.
  ASSERT_TRUE(lib::commands::set_macros(*state, 1, {}));
  EXPECT_EQ(s->macros.lock()->size(), 1u);
}

// Gives each test a home folder for stored worlds and a connected session whose timers wait on a
// clock that moves only when the test advances it.
class Timers : public testing_worlds::WorldHome {
 protected:
  void SetUp() override {
    WorldHome::SetUp();
    // Has to happen before a test sets timers, as a timer started earlier would not be waiting on
    // this clock.
    c.state->timer_clock = clock;
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(std::chrono::system_clock::now());
  Connected c;
};

// An interval must lie between 0.2 and 31,536,000 seconds, which is 365 days, both ends included.
// 0.1, half a second over the maximum and NaN are all refused. A disabled timer, a command of
// blank lines and a command the character set cannot hold do not start either.
TEST_F(Timers, StartOnlyTheTimersThatCanRun) {
  // The interval of 0.1 is too short for a repeating timer, but this one goes by the time of day,
  // so it must still start.
  auto at = every("at", 0.1, "x");
  at.mode = timer::Mode::at;
  at.at = "12:00";
  auto off = every("off", 1, "x");
  off.enabled = false;
  c.session->charset->set(charset::Encoding::Windows1251, true);
  std::vector<timer::Timer> list = {
      every("fast", 0.1, "x"), at,
      every("min", 0.2, "x"), every("max", 31'536'000, "x"),
      every("over", 31'536'000.5, "x"), every("nan", NAN, "x"),
      every("blank", 1, " \n\t\n"), every("unencodable", 1, "caf\xC3\xA9"),
      off,
  };
  testing::internal::CaptureStdout();
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, list));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.session->timers.lock()->size(), 3u);  // at, min, max
  std::size_t warnings = 0;
  // Counts every occurrence by searching on from one past the last hit. One warning is expected,
  // for the unencodable timer; the blank command is dropped without one.
  for (auto at = log.find("a command could not be encoded"); at != std::string::npos;
       at = log.find("a command could not be encoded", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << log;
  // The warning must not repeat the command. The search is for its plain ASCII start, so it would
  // find the text whichever way the é was written.
  EXPECT_EQ(log.find("caf"), std::string::npos) << log;
}

TEST_F(Timers, EachFiringQueuesThePreparedLinesAfterOneFullWait) {
  auto t = every("t", 2, "look\r\n\n   \n  say hi");
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {t}));
  // One millisecond short of the interval nothing may be queued: a timer does not fire when it is
  // set. The next millisecond brings the first firing and two more seconds the second, each with
  // the same two lines.
  clock->advance(1999ms);
  bool closed = false;
  EXPECT_FALSE(c.receiver->try_receive(closed));
  clock->advance(1ms);
  clock->advance(2s);
  EXPECT_EQ(raw_texts(c.take(4)), (std::vector<std::string>{"look\r\n", "  say hi\r\n", "look\r\n", "  say hi\r\n"}));
}

// The game agreeing another character set, or the player choosing one, while a timer waits: the firing
// that was due speaks the new set, on time, and a line it cannot hold is left out with one warning.
TEST_F(Timers, AChangedCharacterSetReachesTheNextFiringWithoutRestartingTheWait) {
  // Three lines that part ways when the set changes: é exists in Windows-1252 and ISO-8859-1 as
  // the single byte E9, the Japanese character in neither, and "look" in every set used here.
  auto t = every("t", 2, "say caf\xC3\xA9\nsay \xE6\x97\xA5\nlook");
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {t}));
  // Kept to compare with the list at the end: the same task must still be there, so a change of
  // character set may not replace it.
  const auto task = c.session->timers.lock()->front();
  clock->advance(2s);
  EXPECT_EQ(c.raws(3), (std::vector<std::string>{"say caf\xC3\xA9\r\n", "say \xE6\x97\xA5\r\n", "look\r\n"}));
  // Puts the clock halfway through the two second wait, so each change below falls in the middle
  // of one. A wait that started again would miss the firing due one second later.
  clock->advance(1s);
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"the game's agreement", [&] { c.session->charset->set(charset::Encoding::Windows1252, false); }},
      {"the player's choice", [&] { ASSERT_TRUE(lib::commands::set_encoding(*c.state, 1, "ISO-8859-1")); }},
  };
  // The number of lines received so far, as c.raws counts from the start of the test. Each round
  // adds two firings of two lines and one of three, so it goes from 3 to 10 to 17.
  std::size_t seen = 3;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    change.make();
    testing::internal::CaptureStdout();
    clock->advance(999ms);
    EXPECT_EQ(c.raws().size(), seen) << "the wait did not start again";
    clock->advance(1ms);
    clock->advance(2s);
    const std::string log = testing::internal::GetCapturedStdout();
    const auto raws = c.raws(seen + 4);
    ASSERT_EQ(raws.size(), seen + 4);
    EXPECT_EQ(std::vector<std::string>(raws.begin() + static_cast<long>(seen), raws.end()),
              (std::vector<std::string>{"say caf\xE9\r\n", "look\r\n", "say caf\xE9\r\n", "look\r\n"}));
    // First and last occurrence being the same means there is at most one, and the next check
    // rules out none. Two firings left the line out, so the warning comes once per change and not
    // once per firing. The second round expects it again.
    EXPECT_EQ(log.find("a command could not be encoded"), log.rfind("a command could not be encoded")) << log;
    EXPECT_NE(log.find("a command could not be encoded"), std::string::npos) << log;
    // And back again, for the firing after.
    clock->advance(1s);
    c.session->charset->set(charset::Encoding::Utf8, false);
    clock->advance(1s);
    const auto back = c.raws(seen + 7);
    EXPECT_EQ(std::vector<std::string>(back.begin() + static_cast<long>(seen + 4), back.end()),
              (std::vector<std::string>{"say caf\xC3\xA9\r\n", "say \xE6\x97\xA5\r\n", "look\r\n"}));
    seen += 7;
    // Back to the middle of a wait, where the next round has to begin.
    clock->advance(1s);
  }
  EXPECT_EQ(c.session->timers.lock()->front(), task);
}

TEST_F(Timers, APluginTimersLinesCarryItsId) {
  auto t = every("p", 1, "look\nsay hi");
  t.owner = "plug";
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {t}));
  clock->advance(1s);
  const auto items = c.take(2);
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) EXPECT_EQ(std::get<net::Outgoing::Raw>(item.value).owner, "plug");
}

TEST_F(Timers, ACodeTimerQueuesItsWholeSourceAsAJob) {
  // Code is not treated like a command of lines: the source stays one piece, its blank line
  // included. The groups are empty because no trigger matched anything.
  auto t = every("c", 1, "Send('a')\n\nSend('b')");
  t.code = true;
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {t}));
  clock->advance(1s);
  auto items = c.take(1);
  ASSERT_EQ(items.size(), 1u);
  const auto& job = std::get<net::Outgoing::Job>(items[0].value).job;
  EXPECT_EQ(job.source, "Send('a')\n\nSend('b')");
  EXPECT_TRUE(job.matches.groups.empty());
  EXPECT_EQ(job.rule, (trigger::RuleRef{"c", "timer c"}));
  // A timer's job leaves the game's unfinished line alone.
  EXPECT_EQ(items[0].source, net::Source::rules);
}

TEST_F(Timers, AOneShotRetiresInTheStoredWorldUnderItsLock) {
  auto keep = every("once", 1, "look");
  keep.one_shot = true;
  auto gone = every("gone", 1, "look");
  gone.one_shot = true;
  gone.delete_after = true;
  auto world = testing_worlds::world("Cave");
  // The stored world has a second timer with the id "gone" that is neither one-shot nor running.
  // Deleting goes by id and takes both, so two of the four timers are left.
  world.timers = {keep, gone, every("gone", 5, "twin"), every("other", 5, "x")};
  ASSERT_TRUE(profiles::save(world));
  *c.session->world.lock() = testing_worlds::current("Cave");
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {keep, gone}));
  // A variable save in between is kept: the retirement changes only its timer.
  ASSERT_TRUE(profiles::update("Cave", [](profiles::Profile& p) {
    p.variables = {{"hp", "10"}};
    return profiles::Changed::yes;
  }));
  clock->advance(1s);
  auto stored = profiles::get("Cave");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->timers.size(), 2u);
  EXPECT_EQ(stored->timers[0].id, "once");
  EXPECT_FALSE(stored->timers[0].enabled);
  EXPECT_EQ(stored->timers[1].id, "other");
  EXPECT_EQ(stored->variables, (std::vector<vars::Variable>{{"hp", "10"}}));
  // Ten more intervals pass without another line. The two lines counted below are the single
  // firing of each timer.
  clock->advance(10s);
  EXPECT_EQ(c.raws(2).size(), 2u);  // each fired once
}

TEST_F(Timers, ADeletedWorldAndAPluginTimerAreNeverWritten) {
  auto once = every("once", 1, "look");
  once.one_shot = true;
  // Copied after one_shot is set, so the plugin's timer retires too. It reaches the session
  // through plugin_rules, and set_timers starts it along with the given one.
  auto plugin = once;
  plugin.id = "p1";
  plugin.owner = "plug";
  c.session->plugin_rules.lock()->timers = {plugin};
  *c.session->world.lock() = testing_worlds::current("Gone");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {once}));
  clock->advance(2s);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.raws(2).size(), 2u);
  // The world was never saved, and retiring its timer must not create the file. Both timers have
  // still fired, and nothing about retiring may appear in the log.
  EXPECT_FALSE(std::filesystem::exists(profiles_dir() / "Gone.json"));
  EXPECT_EQ(log.find("retire"), std::string::npos) << log;
}

TEST_F(Timers, AClosedChannelEndsTheTaskWithoutRetiring) {
  auto once = every("once", 1, "look");
  once.one_shot = true;
  auto world = testing_worlds::world("Cave");
  world.timers = {once};
  ASSERT_TRUE(profiles::save(world));
  *c.session->world.lock() = testing_worlds::current("Cave");
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {once}));
  // Dropping the receiver closes the channel, so the firing cannot be queued. A one-shot whose
  // command did not get out must stay enabled in the stored world. Its task has ended all the
  // same, though it remains in the session's list.
  c.receiver.reset();
  clock->advance(2s);
  EXPECT_TRUE(profiles::get("Cave")->timers[0].enabled);
  EXPECT_FALSE(c.session->timers.lock()->front()->waiting());
}

TEST_F(Timers, WithoutAConnectionSetTimersStopsAndStartsNothing) {
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {every("t", 1, "look")}));
  EXPECT_EQ(c.session->timers.lock()->size(), 1u);
  // Takes away the session's own sender, as when a connection is gone. The waiting timer task
  // still holds another, so the channel stays open until that task is stopped.
  c.session->conn.lock()->sender.reset();
  // The same list as before, now without a connection: the running timer is stopped first and none
  // is started in its place. The clock then has no wait pending.
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {every("t", 1, "look")}));
  EXPECT_TRUE(c.session->timers.lock()->empty());
  EXPECT_EQ(clock->pending(), 0u);
  // The aborted task let go of its sender: the channel has closed.
  bool closed = false;
  EXPECT_FALSE(c.receiver->try_receive(closed));
  EXPECT_TRUE(closed);
}

// The bridge reads every argument before the command runs: an unreadable list changes nothing.
TEST_F(Timers, UnreadableListsAreRefusedAndLeaveTheSessionAsItWas) {
  // All three lists start out filled, so a refused call that emptied or replaced one would show in
  // the checks at the end.
  ASSERT_TRUE(lib::commands::set_vars(*c.state, 1, {{"hp", "10"}}));
  *c.session->macros.lock() = {macro("F1", trigger::Action::Send{"look"})};
  ASSERT_TRUE(lib::commands::set_timers(*c.state, 1, {every("t", 1, "look")}));
  const auto task = c.session->timers.lock()->front();
  const auto invalid = [](const std::string& key, const std::string& command, const std::string& reason) {
    return testing_calls::Answer{false, "invalid args `" + key + "` for command `" + command + "`: " + reason};
  };
  // Each row breaks one thing: a map for a list, a number for a name, a missing field, a priority
  // above the 32-bit maximum of 2,147,483,647, and a mode in the wrong letter case. The whole
  // error text is compared, so rewording a message breaks its row.
  struct Row {
    const char* command;
    const char* args;
    testing_calls::Answer answer;
  } rows[] = {
      {"set_vars", R"({"sid":1,"variables":{"hp":"1"}})", invalid("variables", "set_vars", "invalid type: map, expected a sequence")},
      {"set_vars", R"({"sid":1,"variables":[{"name":5}]})",
       invalid("variables", "set_vars", "invalid type: integer `5`, expected a string")},
      {"set_macros", R"({"sid":1,"macros":[{"id":"m","name":"m"}]})", invalid("macros", "set_macros", "missing field `action`")},
      {"set_macros", R"({"sid":1,"macros":[{"id":"m","name":"m","priority":3000000000,"action":{"kind":"gag"}}]})",
       invalid("macros", "set_macros", "invalid value: integer `3000000000`, expected i32")},
      {"set_timers", R"({"sid":1,"timers":[{"id":"t","name":"t","interval_secs":1}]})",
       invalid("timers", "set_timers", "missing field `command`")},
      {"set_timers", R"({"sid":1,"timers":[{"id":"t","name":"t","interval_secs":1,"command":"x","mode":"At"}]})",
       invalid("timers", "set_timers", "unknown variant `At`, expected `every` or `at`")},
  };
  // Goes through the bridge with the command's name and raw JSON, unlike the direct calls
  // elsewhere, because the arguments are read there.
  for (const auto& row : rows) EXPECT_EQ(testing_calls::call(c.state, row.command, row.args), row.answer) << row.args;
  EXPECT_EQ(*lib::commands::get_vars(*c.state, 1), R"([{"name":"hp","value":"10"}])");
  EXPECT_EQ(c.session->macros.lock()->size(), 1u);
  ASSERT_EQ(c.session->timers.lock()->size(), 1u);
  // The same task, still waiting: the refused lists neither stopped the timer nor started it anew.
  EXPECT_EQ(c.session->timers.lock()->front(), task);
  EXPECT_TRUE(task->waiting());
}
