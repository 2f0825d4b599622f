/*
 * Checks what a typed line turns into on a session's outgoing channel: the length check, alias and
 * separator expansion, encoding for the world's charset, and immediate or delayed queuing.
 * Connected supplies a session with the receiving end in the test's hands, so items are read where
 * a connection would take them. Its items pile up over a test, so later counts include what was
 * read earlier. The last tests read the session's GMCP store through gmcp_state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands_session.hpp"
#include "lib/dispatch.hpp"
#include "lib/state.hpp"
#include "seam/feeds.hpp"
#include "trigger/engine.hpp"
#include "lib/connected.hpp"

namespace {

using namespace std::chrono_literals;
using lib::commands::send;
using testing_support::Connected;

// The pattern doubles as id and name. Delays are in seconds; equal bounds give a fixed delay, and
// zero bounds act at once.
trigger::Trigger alias(std::string pattern, trigger::Action action, double delay_min = 0, double delay_max = 0) {
  trigger::Trigger t;
  t.id = t.name = pattern;
  t.pattern = std::move(pattern);
  t.action = std::move(action);
  t.delay_min = delay_min;
  t.delay_max = delay_max;
  return t;
}

// Success becomes "(ok)", so comparing with an expected error also fails when the call
// unexpectedly succeeds.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string("(ok)") : result.error();
}

}  // namespace

TEST(Send, LengthIsCheckedFirstAndA4096ByteLineIsSent) {
  Connected c;
  EXPECT_EQ(error_of(send(*c.state, 9, std::string(4097, 'a'))), "That line is too long to send.");
  // Looking a session up creates it, so a count of 0 shows that the refusal came before the
  // lookup.
  EXPECT_EQ(c.state->sessions.lock()->count(9), 0u);
  EXPECT_TRUE(send(*c.state, 1, std::string(4096, 'a')));
  // The limit covers the typed text without its line ending: 4096 bytes pass and 4098 go out.
  EXPECT_EQ(c.raws(1), (std::vector<std::string>{std::string(4096, 'a') + "\r\n"}));
}

TEST(Send, WithoutAConnectionTheLineIsExpandedThenRefused) {
  auto state = std::make_shared<lib::ConnState>();
  EXPECT_EQ(error_of(send(*state, 3, "look")), "Not connected.");
  auto session = lib::session(*state, 3);
  EXPECT_FALSE(session->conn.lock()->sender);
  // A cap refusal comes before the connection check.
  state->stack_cap = 2;
  // Three commands against a cap of 2.
  EXPECT_NE(error_of(send(*state, 3, "a;b;c")), "Not connected.");
  // An alias that sends nothing still needs a connection.
  *session->aliases->lock() = trigger::compile({alias("^quiet$", trigger::Action::Send{""})});
  EXPECT_EQ(error_of(send(*state, 3, "quiet")), "Not connected.");
}

TEST(Send, AnUnencodableCommandSendsNothingOfTheLine) {
  Connected c;
  c.session->charset->set(charset::Encoding::Windows1251, true);
  EXPECT_EQ(error_of(send(*c.state, 1, "north;caf\xC3\xA9;south")),
            "This world reads windows-1251, which has no \"\xC3\xA9\". Nothing was sent.");
  // "north" encodes well and stands before the bad command, yet it is not queued either: the whole
  // line has to encode before any of it goes out.
  EXPECT_TRUE(c.take().empty());
}

TEST(Send, WhileTheServerEchoesTheLineGoesRawAndItsFailureNamesNoCharacter) {
  Connected c;
  c.aliases({alias("^a;b$", trigger::Action::Send{"never"})});
  c.session->echo_off->store(true);
  // With echo_off set, neither the ";" nor the alias is acted on, so one line goes out instead of
  // two commands.
  EXPECT_TRUE(send(*c.state, 1, "a;b"));
  EXPECT_EQ(c.raws(1), (std::vector<std::string>{"a;b\r\n"}));
  c.session->charset->set(charset::Encoding::Windows1251, true);
  // The error quotes nothing of the line, since text typed while a server suppresses echo is often
  // a password.
  EXPECT_EQ(error_of(send(*c.state, 1, "s\xC3\xA9same")),
            "This world reads windows-1251, which cannot hold a character of that line. Nothing was sent.");
  // The one item is the earlier "a;b"; the refused line added none.
  EXPECT_EQ(c.take().size(), 1u);
}

TEST(Send, TableOfExpansionsReachesTheChannelInOrder) {
  struct Case {
    const char* typed;
    std::vector<std::string> sent;
  };
  // An empty line still sends a bare line ending, whereas an alias with an empty command sends
  // nothing at all.
  const Case cases[] = {
      {"", {"\r\n"}},
      {"n;e", {"n\r\n", "e\r\n"}},
      {"k orc", {"kill orc\r\n"}},
      {"quiet", {}},
      {"\xC3\xBF", {"\xC3\xBF\r\n"}},  // UTF-8 has no 0xFF byte to double
  };
  for (const auto& row : cases) {
    Connected c;
    c.aliases({alias("^k (\\w+)$", trigger::Action::Send{"kill %1"}), alias("^quiet$", trigger::Action::Send{""})});
    EXPECT_TRUE(send(*c.state, 1, row.typed)) << row.typed;
    EXPECT_EQ(c.raws(row.sent.size()), row.sent) << row.typed;
    for (const auto& item : c.items) EXPECT_EQ(item.source, net::Source::player) << row.typed;
  }
}

TEST(Send, AliasLinesWaitTheirOwnDelaysWhileTheNextCommandGoesAtOnce) {
  Connected c;
  c.aliases({alias("^two$", trigger::Action::Send{"first\nsecond"}, 0.05, 0.1)});
  EXPECT_TRUE(send(*c.state, 1, "two;plain"));
  // Nothing waits for the delayed lines: the plain command is already queued.
  EXPECT_EQ(c.raws(1).front(), "plain\r\n");
  auto all = c.raws(3);
  ASSERT_EQ(all.size(), 3u);
  // Skips "plain", which raws returns again. Each remaining line has its own delay between 0.05
  // and 0.1 seconds, so "second" may come before "first"; sorting takes their order out of the
  // comparison.
  std::vector<std::string> later(all.begin() + 1, all.end());
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<std::string>{"first\r\n", "second\r\n"}));
}

TEST(Send, AnAliasCodeJobIsQueuedAfterItsDelay) {
  Connected c;
  c.aliases({alias("^cast$", trigger::Action::Code{"mud.send('x')"}, 0.2, 0.2)});
  // Taken before the send so the measured span covers the whole delay. Only a lower bound is
  // checked, so a slow machine cannot fail it.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(send(*c.state, 1, "cast"));
  auto items = c.take(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  auto* job = std::get_if<net::Outgoing::Job>(&items.front().value);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job.source, "mud.send('x')");
}

TEST(Dispatch, AGoneReceiverFailsEvenWhenEveryItemWaits) {
  Connected c;
  c.receiver.reset();
  lib::DispatchList list;
  // With the only item delayed, nothing is queued during the call, so the error has to come from
  // noticing the closed channel up front.
  list.push_back({net::Outgoing{net::Outgoing::Raw{"later\r\n"}}, 50ms});
  EXPECT_EQ(error_of(lib::dispatch(c.state->runtime, *c.session, std::move(list))), "Not connected.");
  EXPECT_EQ(error_of(send(*c.state, 1, "look")), "Not connected.");
}

TEST(Dispatch, ADelayedSendKeepsTheChannelOpenUntilItHasQueued) {
  Connected c;
  lib::DispatchList list;
  // The second leaves time to drop the slot's sender and look at the channel before this item is
  // queued.
  list.push_back({net::Outgoing{net::Outgoing::Raw{"late\r\n"}}, 1s});
  list.push_back({net::Outgoing{net::Outgoing::Raw{"now\r\n"}}, std::nullopt});
  EXPECT_TRUE(lib::dispatch(c.state->runtime, *c.session, std::move(list)));
  // As disconnect does: the slot's sender goes.
  c.session->conn.lock()->sender.reset();
  bool closed = false;
  auto first = c.receiver->try_receive(closed);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<net::Outgoing::Raw>(first->value).bytes, "now\r\n");
  EXPECT_FALSE(c.receiver->try_receive(closed));
  // Empty but not closed: the waiting task still holds a sender of its own.
  EXPECT_FALSE(closed);
  EXPECT_EQ(c.raws(1), (std::vector<std::string>{"late\r\n"}));
  // The task lets go of its sender just after queuing.
  for (int i = 0; i < 1000 && !closed; ++i) {
    // Polls for up to about 10 seconds (1000 tries, 10 ms apart) until the last sender is gone.
    c.receiver->try_receive(closed);
    if (!closed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(closed);
}

TEST(GmcpState, ListsPackagesInByteOrderWithTheirTextAsStrings) {
  auto state = std::make_shared<lib::ConnState>();
  EXPECT_EQ(*lib::commands::gmcp_state(*state, 5), "[]");
  auto session = lib::session(*state, 5);
  auto& gmcp = *session->feeds.gmcp;
  // Char.Vitals comes twice and the later text replaces the earlier one. Byte order puts capitals
  // before small letters, so "char.lower" lands after "Room.Info".
  for (const char* payload : {"Room.Info {\"num\":1}", "Char.Vitals {\"hp\":1}", "Comm.Channel {}",
                              "char.lower 1", "Char.Vitals {\"hp\":2}"})
    (void)net::store_gmcp(gmcp, payload);
  EXPECT_EQ(*lib::commands::gmcp_state(*state, 5),
            R"([{"package":"Char.Vitals","data":"{\"hp\":2}"},{"package":"Comm.Channel","data":"{}"},)"
            R"({"package":"Room.Info","data":"{\"num\":1}"},{"package":"char.lower","data":"1"}])");
}

// With the paths a panel reads, the answer holds only their packages with versions, and null
// while those versions still hold; without them the answer is the whole store as before.
TEST(GmcpState, APanelsPathsGetTheirPackagesWithVersionsThenNullUntilAChange) {
  auto state = std::make_shared<lib::ConnState>();
  auto session = lib::session(*state, 5);
  auto& gmcp = *session->feeds.gmcp;
  for (const char* payload : {"Char.Vitals {\"hp\":1}", "Room.Info {\"num\":1}", "Big [1,2,3]"})
    (void)net::store_gmcp(gmcp, payload);
  // Both paths lie in Char.Vitals, so it is listed once, even though its data has no maxhp.
  const std::vector<std::string> paths = {"Char.Vitals.hp", "Char.Vitals.maxhp"};
  const std::string first = *lib::commands::gmcp_state(*state, 5, paths);
  const auto parsed = nlohmann::json::parse(first);
  ASSERT_EQ(parsed.size(), 1u) << first;
  EXPECT_EQ(parsed[0]["package"], "Char.Vitals");
  EXPECT_EQ(parsed[0]["data"], "{\"hp\":1}");
  const std::vector<std::string> seen = {parsed[0]["version"].get<std::string>()};
  EXPECT_EQ(*lib::commands::gmcp_state(*state, 5, paths, seen), "null");
  (void)net::store_gmcp(gmcp, "Big [4]");
  // Big has changed, but no path reads it, so the versions seen still hold.
  EXPECT_EQ(*lib::commands::gmcp_state(*state, 5, paths, seen), "null");
  (void)net::store_gmcp(gmcp, "Char.Vitals {\"hp\":2}");
  const auto changed = nlohmann::json::parse(*lib::commands::gmcp_state(*state, 5, paths, seen));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["data"], "{\"hp\":2}");
  EXPECT_NE(changed[0]["version"], seen[0]);
  // The three are Char.Vitals, Room.Info and Big; storing a package again adds no entry.
  EXPECT_EQ(nlohmann::json::parse(*lib::commands::gmcp_state(*state, 5, std::nullopt, seen)).size(), 3u);
}
