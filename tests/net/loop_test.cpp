#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/ring.hpp"
#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "net/loop_fixture.hpp"
#include "support/game_server.hpp"
#include "telnet/telnet.hpp"
#include "telnet/telnet_fixture.hpp"
#include "trigger/engine.hpp"

namespace {

using namespace std::chrono_literals;
using loop_test::Client;
using loop_test::Connected;
using loop_test::Game;
using telnet_test::bytes;

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, SB = 250, SE = 240, GA = 249;
constexpr int ECHO = 1, MCCP2 = 86;

// A rule spanning three lines, so the last two lines of every chunk are held back.
void hold_two_lines(Client& client) {
  trigger::Trigger rule;
  rule.id = rule.name = "three";
  rule.pattern = "^a\\nb\\nnever$";
  rule.multiline = true;
  rule.action = trigger::Action::Gag{};
  *client.in.triggers->lock() = trigger::compile({rule});
}


}  // namespace

// Each row: what the game does, and the events the page must have seen when the loop has ended.
TEST(SessionLoop, EndsTable) {
  struct Row {
    const char* name;
    std::function<void(Client&)> setup;
    std::function<void(Game&, Client&)> act;
    std::vector<std::string> events;  // in order, each a substring of one event
    bool failed = false;
  };
  const std::vector<Row> rows = {
      {"the server closes after text",
       {},
       [](Game& g, Client&) {
         g.send("\x1b[31mred\x1b[0m\r\n");
         g.close();
       },
       {R"("text":"red")", R"({"kind":"closed","text":"127.0.0.1 closed the connection."})"}},
      {"a reset is an error",
       {},
       [](Game& g, Client& c) {
         g.send("hello\r\n");
         ASSERT_TRUE(c.events.wait_for("hello"));
         g.reset();
       },
       {"hello", R"({"kind":"error","text":"Disconnected from 127.0.0.1: Connection reset by peer"})"},
       true},
      {"a TLS record first on a plain connection",
       {},
       [](Game& g, Client&) { g.send(bytes({0x16, 0x03, 0x01, 0x00, 0x05})); },
       {R"({"kind":"needstls","port":)"}},
      {"the channel closes: queued items are written first",
       {},
       [](Game& g, Client& c) {
         c.queue("one\r\n");
         c.queue("two\r\n");
         c.sender.reset();
         ASSERT_TRUE(g.got("one\r\ntwo\r\n"));
       },
       {R"({"kind":"closed","text":"Disconnected."})"}},
      {"a telnet error ends after the chunk's lines",
       {},
       [](Game& g, Client&) {
         g.send("before\r\n" + bytes({IAC, WILL, MCCP2, IAC, SB, MCCP2, IAC, SE}) + "not a zlib stream at all");
       },
       {"before", R"({"kind":"closed","text":"Disconnected from 127.0.0.1: )"}},
      {"held lines go out when the server closes",
       hold_two_lines,
       [](Game& g, Client&) {
         g.send("x\r\ny\r\nz\r\n");
         g.close();
       },
       {R"("text":"x")", R"("text":"z")", "closed the connection."}},
      {"held lines go out when the channel closes",
       hold_two_lines,
       [](Game& g, Client& c) {
         g.send("x\r\ny\r\nz\r\n");
         ASSERT_TRUE(c.events.wait_for(R"("text":"x")"));
         c.sender.reset();
       },
       {R"("text":"x")", R"("text":"z")", "Disconnected."}},
      {"held lines go out before a reset's error",
       hold_two_lines,
       [](Game& g, Client& c) {
         g.send("x\r\ny\r\nz\r\n");
         // A reset may drop what the client has not read yet.
         ASSERT_TRUE(c.events.wait_for(R"("text":"x")"));
         g.reset();
       },
       {R"("text":"x")", R"("text":"z")", "Connection reset by peer"},
       true},
      {"held lines go out before a telnet error's close",
       hold_two_lines,
       [](Game& g, Client&) {
         g.send("x\r\ny\r\nz\r\n" + bytes({IAC, WILL, MCCP2, IAC, SB, MCCP2, IAC, SE}) + "garbage");
       },
       {R"("text":"x")", R"("text":"z")", "Disconnected from 127.0.0.1: "}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Connected c(row.setup);
    row.act(c.game, c.client);
    auto end = c.client.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->failure.has_value(), row.failed);
    const auto events = c.client.events.all();
    std::size_t at = 0;
    for (const auto& want : row.events) {
      while (at < events.size() && events[at].find(want) == std::string::npos) ++at;
      EXPECT_LT(at, events.size()) << "missing in order: " << want << "\n" << c.client.events.joined();
    }
  }
}

TEST(SessionLoop, NegotiationAloneSendsRepliesAndEchoButNoBatch) {
  Connected c;
  c.game.send(bytes({IAC, WILL, ECHO}));
  ASSERT_TRUE(c.game.got(bytes({IAC, DO, ECHO})));
  ASSERT_TRUE(c.client.events.wait_for(R"({"kind":"echo","off":true})"));
  EXPECT_TRUE(c.client.echo_off->load());
  c.game.send(bytes({IAC, WONT, ECHO}));
  ASSERT_TRUE(c.client.events.wait_for(R"({"kind":"echo","off":false})"));
  EXPECT_FALSE(c.client.echo_off->load());
  EXPECT_EQ(c.client.events.joined(), "{\"kind\":\"echo\",\"off\":true}\n{\"kind\":\"echo\",\"off\":false}\n");
}

TEST(SessionLoop, APromptEndedByGaIsAPromptLineOnlyWithPromptMarks) {
  for (bool marks : {true, false}) {
    SCOPED_TRACE(marks);
    Connected c([marks](Client& client) { client.in.prompt_marks = marks; });
    c.game.send("hp 10> " + bytes({IAC, GA, IAC, GA}));
    ASSERT_TRUE(c.client.events.wait_for("hp 10>"));
    const std::string got = c.client.events.joined();
    if (marks)
      EXPECT_NE(got.find(R"("prompt":true}],"pending":null})"), std::string::npos) << got;
    else
      EXPECT_NE(got.find(R"({"kind":"batch","lines":[],"pending":{"spans":[{"text":"hp 10> ")"), std::string::npos)
          << got;
    // Two marks in a row end one prompt line.
    EXPECT_EQ(c.client.events.all().size(), 1u) << got;
  }
}

TEST(SessionLoop, OnlyTheFirstChunkIsExaminedForTls) {
  Connected c;
  c.game.send("hi\r\n");
  ASSERT_TRUE(c.client.events.wait_for(R"("text":"hi")"));
  c.game.send(bytes({0x16, 0x03}) + "after\r\n");
  ASSERT_TRUE(c.client.events.wait_for("after"));
  EXPECT_EQ(c.client.events.joined().find("needstls"), std::string::npos);
}

TEST(SessionLoop, AWriteTheServerNeverReadsEndsTheLoop) {
  Game game;
  Client client;
  client.in.limits.stuck_write = 300ms;
  client.start(game.port());
  game.accept(/*read=*/false);
  game.small_buffers();
  // Far more than both socket buffers can hold.
  for (int i = 0; i < 64; ++i) client.queue(std::string(256 * 1024, 'x'));
  auto end = client.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->failure, "the server stopped reading");
  EXPECT_TRUE(client.events.wait_for(R"({"kind":"error","text":"Disconnected from 127.0.0.1: the server stopped reading"})"));
}

// Disconnect, closing the tab and a newer connect all close the channel: a write the server does not
// take then ends the loop as a disconnect, within a second, not when the write would time out.
TEST(SessionLoop, ClosingTheChannelGivesUpAWriteTheServerNeverReads) {
  for (const bool closed_first : {false, true}) {
    SCOPED_TRACE(closed_first ? "commands queued, then the channel closed, before the loop began"
                              : "the channel closed while a write waits");
    Game game;
    Client client;
    const std::string huge(32u << 20, 'x');  // far more than both socket buffers hold
    if (closed_first) {
      client.queue(huge);
      client.queue("after\r\n");
      client.sender.reset();
    }
    client.start(game.port());
    game.accept(/*read=*/false);
    game.small_buffers();
    if (!closed_first) {
      client.queue(huge);
      client.queue("after\r\n");
      for (int i = 0; i < 1000 && game.unread() == 0; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_GT(game.unread(), 0);
      client.sender.reset();
    }
    auto end = client.end(1s);
    ASSERT_TRUE(end) << "still writing a second after the channel closed";
    EXPECT_FALSE(end->failure);
    EXPECT_EQ(client.events.joined(), "{\"kind\":\"closed\",\"text\":\"Disconnected.\"}\n");
  }
}

TEST(SessionLoop, ChangedVariablesAreSavedOnTheTick) {
  Connected c([](Client& client) { client.in.limits.save_every = 50ms; });
  {
    auto vars = c.client.vars->lock();
    (void)vars->set("hp", "10");
    vars->dirty = true;
  }
  for (int i = 0; i < 1000 && c.client.saves() == 0; ++i) std::this_thread::sleep_for(10ms);
  // The tick took the snapshot and left the store clean.
  EXPECT_FALSE(c.client.vars->lock()->dirty);
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
  // Saved once: clean variables are not saved again, not even at the end.
  ASSERT_EQ(c.client.saves(), 1u);
  EXPECT_EQ(c.client.saved.at(0).at(0).name, "hp");
}

TEST(SessionLoop, VariablesChangedSinceTheLastTickAreSavedWhenTheLoopEnds) {
  Connected c;  // the tick is 2 s away
  {
    auto vars = c.client.vars->lock();
    (void)vars->set("hp", "9");
    vars->dirty = true;
  }
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
  ASSERT_EQ(c.client.saves(), 1u);
  EXPECT_EQ(c.client.saved.at(0).at(0).value, "9");
}

TEST(SessionLoop, ACompressionBombEndsTheConnectionInsteadOfFillingMemory) {
  // 16 MiB of text, far past what one read may inflate, in a few KiB of stream.
  const std::string bomb = telnet_test::deflate_all(std::string(16u << 20, 'a'));
  ASSERT_LT(bomb.size(), 1u << 20);
  Connected c;
  c.game.send("before\r\n" + bytes({IAC, WILL, MCCP2, IAC, SB, MCCP2, IAC, SE}) + bomb);
  auto end = c.client.end(60s);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->failure);
  const auto events = c.client.events.all();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.front().find("before"), std::string::npos);
  EXPECT_EQ(events.back(),
            R"({"kind":"closed","text":"Disconnected from 127.0.0.1: the game sent more compressed data than a )"
            R"(connection can hold."})");
}

namespace {

namespace game = testing_game;

std::vector<std::string> lines_sent(const game::GameServer& server) { return server.record(0).lines; }

}  // namespace

// The password only ever follows the user name, whenever the game hides its echo.
TEST(AutomaticLogin, ScriptedGamesGetTheNameThenThePasswordThenTheCommands) {
  using game::telnet::ECHO_OPTION;
  struct Row {
    const char* name;
    game::Script script;
    std::vector<std::string> sent;
  };
  const std::vector<Row> rows = {
      {"a prompt without newline or GA",
       {game::Send{"Login: "}, game::Expect{"hero"}, game::will(ECHO_OPTION), game::Send{"Password: "},
        game::Expect{"s3cret"}, game::wont(ECHO_OPTION), game::Expect{"look"}, game::Expect{"score"}},
       {"hero", "s3cret", "look", "score"}},
      {"echo hidden before the name: nothing until the game shows it again and asks",
       {game::will(ECHO_OPTION), game::Send{"Who are you? "}, game::Pause{game::milliseconds(200)},
        game::wont(ECHO_OPTION), game::Prompt{"Login:"}, game::Expect{"hero"}, game::will(ECHO_OPTION),
        game::Send{"Password: "}, game::Expect{"s3cret"}},
       {"hero", "s3cret"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    game::GameServer server(row.script);
    Client client;
    client.in.login = net::AutoLogin{"hero", "s3cret", {"look", "score"}};
    client.in.limits.login_pause = 10ms;
    client.start(server.port());
    ASSERT_TRUE(server.wait_for_line(0, row.sent.back())) << ::testing::PrintToString(lines_sent(server));
    auto sent = lines_sent(server);
    sent.resize(std::min(sent.size(), row.sent.size()));
    EXPECT_EQ(sent, row.sent);
    EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());
  }
}

TEST(AutomaticLogin, WhileTheGameEchoesTheNameIsNeverSentAndASecondHideSendsNothing) {
  using game::telnet::ECHO_OPTION;
  // The prompt and the echo's return must arrive as separate reads: a chunk that ends with a
  // prompt after the game has stopped echoing is rightly answered with the name.
  game::GameServer server({game::will(ECHO_OPTION), game::Prompt{"Name:"}, game::Pause{game::milliseconds(500)},
                           game::wont(ECHO_OPTION), game::Pause{game::milliseconds(500)},
                           game::will(ECHO_OPTION), game::line("done")});
  Client client;
  client.in.login = net::AutoLogin{"hero", "s3cret", {}};
  client.start(server.port());
  ASSERT_TRUE(client.events.wait_for("done"));
  client.sender.reset();
  ASSERT_TRUE(client.end());
  EXPECT_TRUE(lines_sent(server).empty()) << ::testing::PrintToString(lines_sent(server));
}

// Everything the program records at its finest level, while a login's password cannot be put
// into the world's character set: the warning names the encoding, never the password.
TEST(AutomaticLogin, APasswordTheWorldCannotEncodeReachesNoLogRecordOrEvent) {
  using game::telnet::ECHO_OPTION;
  static const testing_support::TempFolder log_folder;
  if (!logs::installed()) {
    ::unsetenv("BRASK_LOG");
    logs::init(log_folder.path(), "trace");
  }
  const std::string secret = "7Qz-hidden";
  const std::string password = "\xE2\x98\x83" + secret;  // a snowman: windows-1252 has none
  game::GameServer server({game::Prompt{"Login:"}, game::Expect{"hero"}, game::will(ECHO_OPTION),
                           game::Send{"Password: "}, game::Pause{game::milliseconds(200)},
                           game::wont(ECHO_OPTION), game::line("done")});
  Client client;
  client.charset->set(charset::Encoding::Windows1252, true);
  client.in.login = net::AutoLogin{"hero", password, {"look"}};
  client.in.limits.login_pause = 10ms;
  client.start(server.port());
  ASSERT_TRUE(client.events.wait_for("done")) << client.events.joined();
  client.sender.reset();
  ASSERT_TRUE(client.end());
  logs::installed()->flush();

  const std::string log = testing_support::read_file(log_folder.path() / "brask.log");
  EXPECT_NE(log.find("a command could not be encoded for this world"), std::string::npos) << log;
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  EXPECT_EQ(client.events.joined().find(secret), std::string::npos);
  EXPECT_EQ(server.record(0).raw.find(secret), std::string::npos);
  for (const auto& record : diag::since(0)) {
    EXPECT_EQ(record.message.find(secret), std::string::npos);
    for (const auto& [name, value] : record.fields) EXPECT_EQ(value.find(secret), std::string::npos) << name;
  }
}

// A game that names a package with terminal controls once the store is full: the cap warning
// quotes the name, and the log file gets it escaped, never raw.
TEST(SessionLoop, AGameNamedPackageReachesTheLogFileEscaped) {
  static const testing_support::TempFolder log_folder;
  if (!logs::installed()) {
    ::unsetenv("BRASK_LOG");
    logs::init(log_folder.path(), "info");
  }
  game::Script script{game::will(game::telnet::GMCP)};
  for (std::size_t i = 0; i < net::max_gmcp_packages; ++i) script.push_back(game::Gmcp{"P." + std::to_string(i), "1"});
  script.push_back(game::Gmcp{"Evil\x1b]0;owned\x07\x1b[2J\xC2\x9B" "31m", "{}"});
  script.push_back(game::line("done"));
  game::GameServer server(std::move(script));
  Client client;
  client.start(server.port());
  ASSERT_TRUE(client.events.wait_for("done")) << client.events.joined();
  client.sender.reset();
  ASSERT_TRUE(client.end());
  logs::installed()->flush();

  const std::string log = testing_support::read_file(*logs::installed()->log_dir() / "brask.log");
  EXPECT_NE(log.find("GMCP package cap reached, ignoring Evil\\u{1b}]0;owned\\u{7}\\u{1b}[2J\\u{9b}31m\n"),
            std::string::npos)
      << log;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto c = static_cast<unsigned char>(log[i]);
    ASSERT_FALSE((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) << "byte " << int(c) << " at " << i;
    ASSERT_FALSE(c == 0xC2 && i + 1 < log.size() && static_cast<unsigned char>(log[i + 1]) <= 0x9F) << "C1 at " << i;
  }
}

// The page hears once a connection that the game speaks GMCP, before the lines that came with it.
TEST(SessionLoop, TheFirstGmcpMessageTellsThePageOnce) {
  constexpr int GMCP = 201;
  Connected c;
  c.game.send(bytes({IAC, WILL, GMCP}));
  ASSERT_TRUE(c.game.got("Core.Supports.Set"));
  EXPECT_EQ(c.client.events.joined(), "");
  c.game.send(telnet::gmcp_frame("Char.Vitals {}") + telnet::gmcp_frame("Room.Info {}") + "one\r\n");
  ASSERT_TRUE(c.client.events.wait_for(R"("text":"one")")) << c.client.events.joined();
  c.game.send(telnet::gmcp_frame("Char.Vitals {\"hp\":1}") + "two\r\n");
  ASSERT_TRUE(c.client.events.wait_for(R"("text":"two")")) << c.client.events.joined();
  const auto events = c.client.events.all();
  ASSERT_EQ(std::count(events.begin(), events.end(), R"({"kind":"gmcp"})"), 1) << c.client.events.joined();
  EXPECT_EQ(events.front(), R"({"kind":"gmcp"})") << c.client.events.joined();
}

namespace {

std::string waiting_note(bool probe_to_come, std::chrono::seconds probe_after) {
  std::string text = "127.0.0.1 has not said anything yet. Waiting for its greeting: some games first look up your address.";
  if (probe_to_come)
    text += " If it stays silent for " + std::to_string(probe_after.count()) + " s, Brask checks whether this port only speaks TLS.";
  return net::to_json(net::wire::Batch{{model::Line::note(text)}, std::nullopt});
}

}  // namespace

// A plain connection to a TLS port: the server waits for a ClientHello that never comes. Once the
// connection has been silent for the probe's wait, the loop asks on a second connection whether the
// port speaks TLS, tells the page, and goes on.
TEST(SessionLoop, APlainConnectionSilentForTheProbesWaitIsProbedAndKeepsRunning) {
  game::GameServer server(game::Tls::self_signed, {});
  Client client;
  client.in.limits.quiet_note_after = 0ms;
  client.in.limits.probe_after = 1s;
  client.start(server.port());
  ASSERT_TRUE(client.events.wait_for("needstls")) << client.events.joined();
  EXPECT_EQ(client.events.all(),
            (std::vector<std::string>{waiting_note(true, 1s),
                                      R"({"kind":"needstls","port":)" + std::to_string(server.port()) + "}"}));
  EXPECT_TRUE(server.wait_for_connections(2));  // the loop's own and the probe's
  EXPECT_FALSE(client.end(0ms));
  client.sender.reset();
  ASSERT_TRUE(client.end());
  EXPECT_EQ(client.events.all().back(), R"({"kind":"closed","text":"Disconnected."})");
}

// A game that is silent at first says so on the page, once; the TLS check is named only where one
// is still to come.
TEST(SessionLoop, ASilentConnectionSaysWhatItIsWaitingFor) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Connected c([tls](Client& client) {
      client.in.tls = tls;
      client.in.limits.quiet_note_after = 0ms;
      client.in.limits.probe_after = std::chrono::hours(1);
    });
    ASSERT_TRUE(c.client.events.wait_for("has not said anything yet")) << c.client.events.joined();
    c.game.send("Welcome.\r\n");
    ASSERT_TRUE(c.client.events.wait_for("Welcome.")) << c.client.events.joined();
    const auto events = c.client.events.all();
    ASSERT_EQ(events.size(), 2u) << c.client.events.joined();
    EXPECT_EQ(events[0], waiting_note(!tls, std::chrono::hours(1)));
  }
}

// Games that greet late (a telnet-detection wait, an address lookup) are never sent anything they did
// not ask for: with the loop's own waits, only the player's connection reaches them, and it has sent
// nothing by the time the greeting comes.
TEST(SessionLoop, AGameThatGreetsLateSeesOneConnectionAndNothingSent) {
  const std::vector<std::chrono::milliseconds> delays = {1s, 2s, 4s};
  // The probe's wait is what keeps the probe out of these silences; the loops below run with it.
  ASSERT_GT(net::PumpLimits{}.probe_after, 2 * delays.back());
  std::vector<std::unique_ptr<game::GameServer>> servers;
  std::vector<std::unique_ptr<Client>> clients;
  for (const auto delay : delays) {
    servers.push_back(std::make_unique<game::GameServer>(game::Script{game::Pause{delay}, game::line("Welcome.")}));
    clients.push_back(std::make_unique<Client>());
    clients.back()->in.limits = net::PumpLimits{};
    clients.back()->start(servers.back()->port());
  }
  for (std::size_t i = 0; i < delays.size(); ++i) {
    SCOPED_TRACE("greets after " + std::to_string(delays[i].count()) + " ms");
    ASSERT_TRUE(clients[i]->events.wait_for(R"("text":"Welcome.")")) << clients[i]->events.joined();
    EXPECT_EQ(servers[i]->connections(), 1u);
    EXPECT_EQ(servers[i]->record(0).raw, "");
  }
}

// A line the game sends in many small reads changes the page's unfinished line about once a frame, not
// once a read, and its newest state arrives without anything following it.
TEST(SessionLoop, AnUnfinishedLineArrivingReadByReadReachesThePageAboutOnceAFrame) {
  Connected c;
  constexpr int pieces = 300;
  const std::string piece(50, 'x');
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < pieces; ++i) {
    c.game.send(piece);
    std::this_thread::sleep_for(2ms);
  }
  const std::string whole(pieces * piece.size(), 'x');
  const std::string last_pending = net::to_json(net::wire::Batch{{}, model::Line::plain(whole)});
  ASSERT_TRUE(c.client.events.wait_for(last_pending));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  c.game.send("\r\nnext\r\n");
  ASSERT_TRUE(c.client.events.wait_for("next"));
  const auto events = c.client.events.all();
  std::size_t changes = 0;
  for (const auto& e : events)
    if (e.starts_with(R"({"kind":"batch","lines":[],"pending":)")) ++changes;
  // A frame is 16 ms; a slow machine only makes changes rarer.
  EXPECT_LE(changes, static_cast<std::size_t>(elapsed.count() / 16 + 2)) << "over " << elapsed.count() << " ms";
  EXPECT_GE(changes, 1u);
  // The newest change came last of them, then the finished line with the one after it.
  ASSERT_GE(events.size(), 2u);
  const std::string finished = net::to_json(net::wire::Batch{{model::Line::plain(whole), model::Line::plain("next")}, std::nullopt});
  EXPECT_EQ(events.back(), finished) << events.back().substr(0, 200);
  EXPECT_EQ(events[events.size() - 2], last_pending);
}

namespace {

std::string batch_json(std::vector<model::Line> lines, std::optional<model::Line> pending = std::nullopt) {
  return net::to_json(net::wire::Batch{std::move(lines), std::move(pending)}) + "\n";
}

model::Line prompt_line(std::string text) {
  model::Line line = model::Line::plain(std::move(text));
  line.prompt = true;
  return line;
}

trigger::Trigger sender_rule(std::string id, std::string pattern, std::string command, bool prompt_only = false) {
  trigger::Trigger t;
  t.id = t.name = std::move(id);
  t.pattern = std::move(pattern);
  t.action = trigger::Action::Send{std::move(command)};
  t.prompt_only = prompt_only;
  return t;
}

net::Outgoing raw_from(net::Source source, std::string bytes) {
  return net::Outgoing{net::Outgoing::Raw{std::move(bytes)}, source};
}

net::Outgoing job_from(net::Source source, std::string code) {
  trigger::ScriptJob job;
  job.source = std::move(code);
  return net::Outgoing{net::Outgoing::Job{std::move(job)}, source};
}

}  // namespace

// Games of the Diku family end a prompt with neither a line end nor GA, and answer the next command
// without a line end of their own. The player's input ends that line as a prompt before it goes out, so
// the answer starts a line of its own; what rules send leaves the line as it is.
TEST(SessionLoop, ThePlayersInputEndsAnUnfinishedLineAsAPromptAndRulesSendsDoNot) {
  using net::Source;
  const model::Line hp = model::Line::plain("hp> ");
  struct Row {
    const char* name;
    std::string before;  // what the game sends ahead of the prompt
    std::string prompt;
    net::Outgoing item;
    std::string written;  // the item's bytes as the game receives them
    std::string game_got;
    std::string events;
  };
  const std::vector<Row> rows = {
      {"a typed line", "", "hp> ", raw_from(Source::player, "look\r\n"), "look\r\n",
       "prompted\r\nlook\r\nroom\r\n",
       batch_json({}, hp) + batch_json({prompt_line("hp> ")}) + batch_json({model::Line::plain("The Temple")})},
      {"a typed alias's code, ended before it runs", "", "hp> ",
       job_from(Source::player, "Echo('casting') Send('cast')"), "cast\r\n", "prompted\r\ncast\r\nroom\r\n",
       batch_json({}, hp) + batch_json({prompt_line("hp> ")}) + batch_json({model::Line::plain("casting")}) +
           batch_json({model::Line::plain("The Temple")})},
      {"a rule's line", "", "hp> ", raw_from(Source::rules, "kick\r\n"), "kick\r\n", "kick\r\n",
       batch_json({}, hp) + batch_json({model::Line::plain("hp> The Temple")})},
      {"a timer's code", "", "hp> ", job_from(Source::rules, "Send('cast')"), "cast\r\n", "cast\r\n",
       batch_json({}, hp) + batch_json({model::Line::plain("hp> The Temple")})},
      {"a typed line while the server echoes", bytes({IAC, WILL, ECHO}), "hp> ", raw_from(Source::player, "s3cret\r\n"),
       "s3cret\r\n", bytes({IAC, DO, ECHO}) + "s3cret\r\n",
       std::string(R"({"kind":"echo","off":true})") + "\n" + batch_json({}, hp) +
           batch_json({model::Line::plain("hp> The Temple")})},
      {"a typed line after a GA prompt", "", "hp> " + bytes({IAC, GA}), raw_from(Source::player, "look\r\n"), "look\r\n",
       "prompted\r\nlook\r\nroom\r\n", batch_json({prompt_line("hp> ")}) + batch_json({model::Line::plain("The Temple")})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Connected c([](Client& client) {
      *client.in.triggers->lock() = trigger::compile(
          {sender_rule("vitals", "^hp> $", "prompted", true), sender_rule("room", "^The Temple$", "room")});
    });
    c.game.send(row.before + row.prompt);
    ASSERT_TRUE(c.client.events.wait_for("hp> "));
    c.client.sender->send(row.item);
    ASSERT_TRUE(c.game.got(row.written));
    c.game.send("The Temple\r\n");
    ASSERT_TRUE(c.client.events.wait_for("The Temple"));
    // The rules' commands went out before the batch; the game's reader may still be taking them in.
    EXPECT_TRUE(c.game.got(row.game_got));
    c.client.sender.reset();
    ASSERT_TRUE(c.client.end());
    EXPECT_EQ(c.game.received(), row.game_got);
    std::string events = c.client.events.joined();
    events.erase(events.rfind(R"({"kind":"closed")"));
    EXPECT_EQ(events, row.events);
  }
}
