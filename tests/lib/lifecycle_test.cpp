/*
 * Runs whole connections against scripted game servers inside the test process and checks what
 * each side saw: the events channel, the server's record, the session slot and the world saved on
 * disk. TempHome comes first in a test, so that worlds, transcripts and databases land in a
 * temporary folder; the server, the ConnState and the Events follow. Since a connection works on
 * its own thread, steps are ordered by waiting for something observable, such as a line at the
 * server, a text in the events or the end of the channel. A session's last save happens as its
 * connection ends, so tests wait for that end before they read the world back. Quitting is tested
 * by letting the ConnState go out of scope, or in a child process where the process itself has to
 * end.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "datadir/paths.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_session.hpp"
#include "lib/commands_worlds.hpp"
#include "lib/dispatch.hpp"
#include "lib/lifecycle.hpp"
#include "lib/state.hpp"
#include "lib/write_backs.hpp"
#include "logs/temp_folder.hpp"
#include "net/loop_fixture.hpp"
#include "profiles/store.hpp"
#include "support/game_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace game = testing_game;
using lib::commands::connect;
using lib::commands::connect_profile;
using lib::commands::disconnect;
using lib::commands::send;
using loop_test::Events;

// Changes the environment of the whole process and does not put the old values back, so each test
// makes its own. Declared first, it is destroyed last, after the state and server that may still
// use files in the folder.
class TempHome {
 public:
  // Runs before the test starts its server or connections, because setenv must not race with
  // another thread reading the environment. The bus address names a path inside the new folder
  // where nothing here listens, which keeps the desktop's real session bus out of the tests.
  TempHome() {
    ::setenv("HOME", folder_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / ".config").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_.path() / "no-bus").string()).c_str(), 1);
  }

 private:
  testing_support::TempFolder folder_;
};

// Tells whether the slot has a live connection. The conn lock is held only for this expression, so
// the answer is a snapshot: read it once the events have ended or the replacement is known to be
// in place.
bool has_sender(lib::Session& session) { return session.conn.lock()->sender.has_value(); }

// Builds the world in memory only: the caller adds rules or variables and then saves it, since
// connect_profile finds worlds by name in the store. The numeric loopback address needs no name
// lookup.
profiles::Profile world_at(std::string name, std::uint16_t port) {
  profiles::Profile world;
  world.name = std::move(name);
  world.host = "127.0.0.1";
  world.port = port;
  return world;
}

// Gives id and name the same text: the inner assignment moves it into name, and the outer one
// copies it from there. Tests can therefore address a rule by the one string they passed.
trigger::Trigger rule(std::string id, std::string pattern, trigger::Action action) {
  trigger::Trigger t;
  t.id = t.name = std::move(id);
  t.pattern = std::move(pattern);
  t.action = std::move(action);
  return t;
}

// Builds raw bytes for lib::dispatch directly, past the alias handling a typed line gets. The line
// ending is added here, so "late" leaves as "late\r\n" and the server can recognise it as a full
// line.
lib::Dispatched raw_after(std::string text, std::chrono::milliseconds delay) {
  return {net::Outgoing{net::Outgoing::Raw{std::move(text) + "\r\n"}}, delay};
}

}  // namespace

TEST(Lifecycle, ConnectReadSendDisconnect) {
  TempHome home;
  // The room line stands behind the expected "look", so seeing it in the events proves a full
  // round trip and not just text sent on connecting.
  game::GameServer server({game::line("\x1b[1;32mWelcome\x1b[0m"), game::Expect{"look"}, game::line("A room.")});
  auto state = std::make_shared<lib::ConnState>();
  Events events;
  ASSERT_TRUE(connect(*state, 1, "127.0.0.1", server.port(), events.channel()));
  // The escape sequence 1;32 carries two settings: 1 turns on bold, and 32 is foreground colour 32
  // - 30 = 2, hence the index 2 in the event. The background was not set and stays default.
  ASSERT_TRUE(events.wait_for(R"("text":"Welcome","style":{"fg":{"kind":"indexed","i":2},"bg":{"kind":"default"},"bold":true)"))
      << events.joined();
  ASSERT_TRUE(send(*state, 1, "look"));
  ASSERT_TRUE(server.wait_for_line(0, "look"));
  ASSERT_TRUE(events.wait_for("A room."));
  auto session = lib::session(*state, 1);
  // The first connection of a slot has generation 1; the replacement test below sees 2 after a
  // second connect to the same slot.
  EXPECT_EQ(session->conn.lock()->generation, 1u);
  ASSERT_TRUE(disconnect(*state, 1));
  ASSERT_TRUE(events.wait_ended());
  // Read after wait_ended, so the closing event is known to be the last one and not merely the
  // latest so far.
  EXPECT_EQ(events.all().back(), R"({"kind":"closed","text":"Disconnected."})");
  EXPECT_EQ(send(*state, 1, "look").error(), "Not connected.");
}

TEST(Lifecycle, RefusedAddressesAndMissingWorldsSendOneErrorAndTouchNoSession) {
  TempHome home;
  auto state = std::make_shared<lib::ConnState>();
  struct Row {
    std::function<void(const shell::Channel&)> call;
    std::string error;
  };
  // The results are dropped because the rows are about what the channel receives. The long host
  // has 254 characters, one more than the 253 a DNS name may have; the empty one covers the other
  // end of the range.
  const Row rows[] = {
      {[&](const shell::Channel& c) { (void)connect(*state, 7, "", 4000, c); }, "That host address is not valid."},
      {[&](const shell::Channel& c) { (void)connect(*state, 7, std::string(254, 'a'), 4000, c); },
       "That host address is not valid."},
      {[&](const shell::Channel& c) { (void)connect_profile(*state, 7, "Nowhere", false, c); },
       "Nowhere could not be read."},
  };
  for (const auto& row : rows) {
    Events events;
    row.call(events.channel());
    ASSERT_TRUE(events.wait_ended());
    // Compares the whole list, so a second event after the error, such as a closing one, would
    // fail the row too.
    EXPECT_EQ(events.all(), (std::vector<std::string>{R"({"kind":"error","text":")" + row.error + R"("})"}));
  }
  // Looks in the map itself: lib::session makes a slot that is not there yet, as start_bare below
  // relies on, and asking through it would create the very session this line rules out.
  EXPECT_EQ(state->sessions.lock()->count(7), 0u);
}

TEST(Lifecycle, ARefusedPortEndsTheThreadAndLeavesTheSlot) {
  TempHome home;
  auto state = std::make_shared<lib::ConnState>();
  // Taken from a server that is gone by the end of the next block. The number was free to listen
  // on a moment ago and now has no listener, so connecting to it is refused instead of timing out.
  std::uint16_t closed_port = 0;
  { game::GameServer gone(game::Script{}); closed_port = gone.port(); }
  Events events;
  // Succeeds although the port is closed: the refusal is found later, on the connection's thread,
  // and is reported through the events.
  ASSERT_TRUE(connect(*state, 2, "127.0.0.1", closed_port, events.channel()));
  ASSERT_TRUE(events.wait_ended());
  EXPECT_EQ(events.all(), (std::vector<std::string>{R"({"kind":"error","text":"127.0.0.1:)" +
                                                    std::to_string(closed_port) + R"( refused the connection"})"}));
  // The slot stays after a failed connection, but without a sender, so it counts as not connected.
  EXPECT_FALSE(has_sender(*lib::session(*state, 2)));
}

// A delayed send keeps the replaced connection up; what its server says then must not reach the
// new connection's session.
TEST(Lifecycle, AReplacedConnectionKeptUpByADelayedSendTouchesNothingOfTheNewOne) {
  TempHome home;
  // After "go" the old server sends one thing of each kind that could leak into the session: an
  // echo switch, game data and a line for a trigger. It then waits for "late", which keeps it
  // reading until the delayed send arrives.
  game::GameServer old_server({game::Expect{"go"}, game::will(game::telnet::ECHO_OPTION),
                               game::Gmcp{"Char.Vitals", R"({"hp":1})"}, game::line("old text"),
                               game::Expect{"late"}});
  game::GameServer new_server(game::Script{});
  auto state = std::make_shared<lib::ConnState>();
  Events old_events, new_events;
  ASSERT_TRUE(connect(*state, 1, "127.0.0.1", old_server.port(), old_events.channel()));
  ASSERT_TRUE(old_server.wait_for_connections(1));
  auto session = lib::session(*state, 1);
  lib::DispatchList list;
  // Both sends are queued before the second connect, so they belong to the old connection. The
  // first sets off the old server's script; the second, due at 1500 ms, holds that connection open
  // long enough for the script's output to be read.
  list.push_back(raw_after("go", 100ms));
  list.push_back(raw_after("late", 1500ms));
  ASSERT_TRUE(lib::dispatch(state->runtime, *session, std::move(list)));

  ASSERT_TRUE(connect(*state, 1, "127.0.0.1", new_server.port(), new_events.channel()));
  ASSERT_TRUE(new_server.wait_for_connections(1));
  // Set once the new connection is in place, with a pattern that matches only what the old server
  // says. If the old loop used the session's current triggers, "fired" would turn up in the old
  // server's record.
  ASSERT_TRUE(lib::commands::set_triggers(
      *state, 1, {[] {
        trigger::Trigger t;
        t.id = t.name = "t";
        t.pattern = "old text";
        t.action = trigger::Action::Send{"fired"};
        return t;
      }()}));

  // Once "late" has arrived and the old events have ended, the old loop has nothing left to do, so
  // the checks for absence below cannot pass merely because they ran too early.
  ASSERT_TRUE(old_server.wait_for_line(0, "late"));
  ASSERT_TRUE(old_events.wait_ended());
  const std::string old_seen = old_events.joined();
  // The old connection still reports to its own channel: the echo switch and the text show up
  // there, which proves that the server's output was read and that the checks on the session below
  // mean something.
  EXPECT_NE(old_seen.find(R"({"kind":"echo","off":true})"), std::string::npos) << old_seen;
  EXPECT_NE(old_seen.find("old text"), std::string::npos) << old_seen;
  EXPECT_EQ(old_events.all().back(), R"({"kind":"closed","text":"Disconnected."})");

  // The same echo switch that the old channel reported must not show in the session's flag, which
  // now describes the new connection.
  EXPECT_FALSE(session->echo_off->load());
  EXPECT_EQ(*lib::commands::gmcp_state(*state, 1), "[]");
  EXPECT_EQ(old_server.record(0).raw.find("fired"), std::string::npos);
  const auto fresh = new_server.record(0);
  EXPECT_EQ(fresh.raw.find("go"), std::string::npos);
  EXPECT_EQ(fresh.raw.find("late"), std::string::npos);
  EXPECT_EQ(session->conn.lock()->generation, 2u);
  // The old loop's ending must not clear the slot, since the sender in it belongs to generation 2.
  EXPECT_TRUE(has_sender(*session));
  EXPECT_TRUE(new_events.all().empty()) << new_events.joined();
}

TEST(Lifecycle, QuittingEndsLiveConnectionsPromptlyEvenWithALongDelayedSend) {
  TempHome home;
  game::GameServer server(game::Script{game::line("hello")});
  Events first, second;
  // Taken before the inner block, whose end destroys the state. The measured time thus covers the
  // connecting as well as the whole of quitting.
  const auto started = std::chrono::steady_clock::now();
  {
    auto state = std::make_shared<lib::ConnState>();
    ASSERT_TRUE(connect(*state, 1, "127.0.0.1", server.port(), first.channel()));
    ASSERT_TRUE(connect(*state, 2, "127.0.0.1", server.port(), second.channel()));
    ASSERT_TRUE(first.wait_for("hello"));
    ASSERT_TRUE(second.wait_for("hello"));
    lib::DispatchList list;
    // Due after 120 s, twice the 60 s allowed below, so a quit that waited for the delayed send
    // would fail the time check.
    list.push_back(raw_after("never", 120s));
    ASSERT_TRUE(lib::dispatch(state->runtime, *lib::session(*state, 1), std::move(list)));
  }
  // Both ended in order, well before the delayed send was due.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  // One second is enough here: the state is already gone, so the closing events should have been
  // sent before this wait begins.
  ASSERT_TRUE(first.wait_ended(1s));
  ASSERT_TRUE(second.wait_ended(1s));
  EXPECT_EQ(first.all().back(), R"({"kind":"closed","text":"Disconnected."})");
  EXPECT_EQ(server.record(0).raw.find("never"), std::string::npos);
}

TEST(Lifecycle, QuittingWithATimerRunningEndsTheConnectionInOrder) {
  TempHome home;
  game::GameServer server(game::Script{game::line("hello")});
  Events events;
  {
    auto state = std::make_shared<lib::ConnState>();
    ASSERT_TRUE(connect(*state, 1, "127.0.0.1", server.port(), events.channel()));
    ASSERT_TRUE(events.wait_for("hello"));
    timer::Timer t;
    t.id = "t";
    t.name = "t";
    // Ten minutes is far longer than the test runs, so the timer exists and is waiting but does
    // not fire; the last check confirms that its command was never sent.
    t.interval_secs = 600;
    t.command = "never";
    ASSERT_TRUE(lib::commands::set_timers(*state, 1, {t}));
  }
  // A timer holds a sender: unless quitting lets it go, the loop never hears the channel close and
  // is stopped from outside instead, without its closing event.
  ASSERT_TRUE(events.wait_ended(1s));
  EXPECT_EQ(events.all().back(), R"({"kind":"closed","text":"Disconnected."})");
  EXPECT_EQ(server.record(0).raw.find("never"), std::string::npos);
}

TEST(Lifecycle, ConnectProfileUsesTheWorldsRulesAndSavesItsVariables) {
  TempHome home;
  game::GameServer server({game::line("You feel hungry.")});
  profiles::Profile world = world_at("Cave", server.port());
  world.triggers.push_back(rule("eat", "hungry", trigger::Action::Send{"eat bread"}));
  // The spaces around the name are deliberate: the session has to find the variable as "target",
  // so names are trimmed on the way from the world into the session.
  world.variables.push_back({" target ", "orc"});
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  Events events;
  ASSERT_TRUE(connect_profile(*state, 3, "Cave", false, events.channel()));
  ASSERT_TRUE(server.wait_for_line(0, "eat bread"));
  auto session = lib::session(*state, 3);
  EXPECT_EQ(session->world.lock()->name, "Cave");
  EXPECT_EQ(session->vars->lock()->find("target"), "orc");
  // A change the loop saves goes into the world file.
  {
    // The block ends before disconnect so that the lock is free again: the loop needs the same
    // variables for its last save.
    auto vars = session->vars->lock();
    (void)vars->set("target", "rat");
    vars->dirty = true;
  }
  ASSERT_TRUE(disconnect(*state, 3));
  ASSERT_TRUE(events.wait_ended());
  auto saved = profiles::get("Cave");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->variables.size(), 1u);
  EXPECT_EQ(saved->variables[0].value, "rat");
  // A bare address afterwards: no world name, none of the world's rules.
  Events bare;
  // Uses slot 3 again, and the session pointer taken earlier stays good: a new connection replaces
  // the session's contents, not the session itself.
  ASSERT_TRUE(connect(*state, 3, "127.0.0.1", server.port(), bare.channel()));
  EXPECT_EQ(session->world.lock()->name, "");
  EXPECT_EQ(session->triggers->lock()->size(), 0u);
}

TEST(Lifecycle, AWorldsCodeTriggerReadsGameDataSendsEchoesKeepsAVariableAndWritesARow) {
  TempHome home;
  // The hungry line comes twice, the second time only after "eat bread" has reached the server.
  // The code trigger therefore runs twice, and the second run starts from what the first one left.
  game::GameServer server({game::will(game::telnet::GMCP), game::Gmcp{"Char.Vitals", R"({"hp":7})"},
                           game::line("You feel hungry."), game::Expect{"eat bread"}, game::line("You feel hungry.")});
  profiles::Profile world = world_at("Cave", server.port());
  // One run touches each thing a script can reach here. On the first line matches[1] is "hungry",
  // hp is 7 and meals is unset, so 0 + 1 stores "1"; the second line makes it "2" and adds a
  // second row of bread.
  world.triggers.push_back(rule("eat", "^You feel (\\w+)\\.$", trigger::Action::Code{
      "Send('eat bread') Echo('you were ' .. matches[1] .. ' with ' .. Gmcp('Char.Vitals').hp .. ' hp')"
      " SetVar('meals', tostring((tonumber(GetVar('meals')) or 0) + 1))"
      " local pantry = Db('pantry') pantry:exec('CREATE TABLE IF NOT EXISTS eaten(food TEXT)')"
      " pantry:exec('INSERT INTO eaten VALUES (?1)', {'bread'})"}));
  // Reads the variable the trigger wrote, so the line it sends, "eat 2 loaves", shows that aliases
  // and triggers share one set of variables.
  world.aliases.push_back(rule("feast", "^feast$",
                               trigger::Action::Code{"Echo('feasting') Send('eat ' .. GetVar('meals') .. ' loaves')"}));
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  // Database files are made and synced inside the run; a loaded machine can take longer than 100 ms.
  state->connection_limits->scripts.time = 5s;
  Events events;
  ASSERT_TRUE(connect_profile(*state, 4, "Cave", false, events.channel()));
  ASSERT_TRUE(server.wait_for_line(0, "eat bread"));
  ASSERT_TRUE(events.wait_for(R"("text":"you were hungry with 7 hp")")) << events.joined();
  auto session = lib::session(*state, 4);
  // The waits above can be met by the first run alone, so this polls for the second, for up to
  // 1000 times 10 ms, about 10 s. The alias below depends on the count being 2.
  for (int i = 0; i < 1000 && session->vars->lock()->find("meals") != "2"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(session->vars->lock()->find("meals"), "2");
  // A typed line whose alias runs code reaches the session's own state as a job.
  ASSERT_TRUE(send(*state, 4, "feast"));
  ASSERT_TRUE(server.wait_for_line(0, "eat 2 loaves"));
  ASSERT_TRUE(events.wait_for(R"("text":"feasting")"));
  ASSERT_TRUE(disconnect(*state, 4));
  ASSERT_TRUE(events.wait_ended());
  EXPECT_EQ(events.joined().find("Script error"), std::string::npos) << events.joined();

  // The row is in the world's own database file, and the variable in the world.
  auto folder = datadir::data_dir("Cave");
  ASSERT_TRUE(folder);
  sqlite3* db = nullptr;
  // Opened after the session has ended, and read-only, so that a missing file is an error here
  // instead of being created empty by the test.
  ASSERT_EQ(sqlite3_open_v2((*folder / "pantry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM eaten WHERE food = 'bread'", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // One row for each hungry line.
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  sqlite3_close(db);
  auto saved = profiles::get("Cave");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->variables.size(), 1u);
  EXPECT_EQ(saved->variables[0].name, "meals");
  EXPECT_EQ(saved->variables[0].value, "2");
}

TEST(Lifecycle, ATlsWorldAsksToTrustASelfSignedCertificateThenConnectsOncePinned) {
  TempHome home;
  game::GameServer server(game::Tls::self_signed, {game::line("secure hello")});
  profiles::Profile world;
  world.name = "Vault";
  world.host = "127.0.0.1";
  world.port = server.port();
  world.tls = true;
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();

  Events first;
  ASSERT_TRUE(connect_profile(*state, 4, "Vault", false, first.channel()));
  ASSERT_TRUE(first.wait_ended());
  // An unknown certificate gives a single question and then the end of the channel: no game text
  // and no closing event, since no session with the game came about.
  ASSERT_EQ(first.all().size(), 1u) << first.joined();
  EXPECT_NE(first.all()[0].find(R"({"kind":"cert","info":{"fingerprint":")" + server.leaf_fingerprint() + "\""),
            std::string::npos)
      << first.joined();
  // No pin was stored for this world yet, so there is nothing the certificate could have changed
  // from.
  EXPECT_NE(first.all()[0].find(R"("changed":false)"), std::string::npos);

  // The pin is stored under the world's name, not in the session, so the next connect_profile
  // picks it up when it reads the world.
  ASSERT_TRUE(lib::commands::set_tls_pin(*state, "Vault", server.leaf_fingerprint()));
  Events second;
  ASSERT_TRUE(connect_profile(*state, 4, "Vault", false, second.channel()));
  ASSERT_TRUE(second.wait_for("secure hello")) << second.joined();
  ASSERT_TRUE(disconnect(*state, 4));
  ASSERT_TRUE(second.wait_ended());
  EXPECT_EQ(second.all().back(), R"({"kind":"closed","text":"Disconnected."})");
}

TEST(Lifecycle, DisconnectingDuringAHandshakeTheServerNeverAnswersEndsAtOnce) {
  TempHome home;
  game::GameServer silent(game::Script{});  // plain and silent: the ClientHello is never answered
  profiles::Profile world;
  world.name = "Mute";
  world.host = "127.0.0.1";
  world.port = silent.port();
  world.tls = true;
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  Events events;
  ASSERT_TRUE(connect_profile(*state, 5, "Mute", false, events.channel()));
  // Waits for the server to have accepted the connection, so that the disconnect falls into the
  // handshake and not into the TCP connect before it.
  ASSERT_TRUE(silent.wait_for_connections(1));
  ASSERT_TRUE(disconnect(*state, 5));
  // Ended by the disconnect, not by the handshake's own limit of 10 s, which would first say the
  // secure connection could not be made.
  ASSERT_TRUE(events.wait_ended());
  EXPECT_EQ(events.all(), (std::vector<std::string>{R"({"kind":"closed","text":"Disconnected."})"}));
}

TEST(Lifecycle, OnlyAWorldThatKeepsATranscriptWritesOne) {
  TempHome home;
  game::GameServer server({game::line("You feel hungry."), game::line("The cave is dark.")});
  const std::filesystem::path logs = std::filesystem::path(std::getenv("HOME")) / "Documents" / "Brask" / "Logs";
  auto state = std::make_shared<lib::ConnState>();
  // The world with a transcript goes first, so that anything wrongly carried over in slot 3 would
  // show as a folder for the second world or for the bare address after it.
  for (const bool keeps : {true, false}) {
    profiles::Profile world;
    // The colon is there to test the folder name: it becomes an underscore, which gives "Cave_
    // east" below.
    world.name = keeps ? "Cave: east" : "Hall";
    world.host = "127.0.0.1";
    world.port = server.port();
    world.log_session = keeps;
    ASSERT_TRUE(profiles::save(world));
    Events events;
    ASSERT_TRUE(connect_profile(*state, 3, world.name, false, events.channel()));
    // Waits for the last line the server sends, so both lines have been handled before the
    // disconnect ends the transcript.
    ASSERT_TRUE(events.wait_for("The cave is dark."));
    ASSERT_TRUE(disconnect(*state, 3));
    ASSERT_TRUE(events.wait_ended());
  }
  Events bare;
  ASSERT_TRUE(connect(*state, 3, "127.0.0.1", server.port(), bare.channel()));
  ASSERT_TRUE(bare.wait_for("The cave is dark."));
  ASSERT_TRUE(disconnect(*state, 3));
  ASSERT_TRUE(bare.wait_ended());

  // Only the first world's folder, named by its file-name form, with today's file.
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(logs))
    if (entry.is_directory()) folders.push_back(entry.path().filename());
  ASSERT_EQ(folders, std::vector<std::filesystem::path>{"Cave_ east"});
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(logs / "Cave_ east")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".log");
  const std::string text = testing_support::read_file(files[0]);
  // The two lines have to stand one right after the other, each closed by a plain newline.
  EXPECT_NE(text.find("You feel hungry.\nThe cave is dark.\n"), std::string::npos) << text;
}

TEST(Lifecycle, ALostPageEndsEverySessionAsClosingItsTabWould) {
  TempHome home;
  game::GameServer server({game::line("You feel hungry."), game::ExpectClose{}});
  profiles::Profile world = world_at("Cave", server.port());
  world.variables.push_back({"target", "orc"});
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  Events first, second;
  ASSERT_TRUE(connect_profile(*state, 1, "Cave", false, first.channel()));
  ASSERT_TRUE(connect(*state, 65537, "127.0.0.1", server.port(), second.channel()));
  ASSERT_TRUE(server.wait_for_connections(2));
  // Both sessions have to be fully up before they are ended, otherwise the test would cover a
  // connection still being made.
  ASSERT_TRUE(first.wait_for("You feel hungry.") && second.wait_for("You feel hungry."));
  {
    auto vars = lib::session(*state, 1)->vars->lock();
    (void)vars->set("target", "rat");
    vars->dirty = true;
  }
  // Returns how many sessions it ended and takes them out of the map, so the second call at the
  // end of the test finds none and gives 0.
  EXPECT_EQ(lib::end_sessions(*state), 2u);
  EXPECT_TRUE(state->sessions.lock()->empty());
  // The game sees both go, each with its goodbye, and the world keeps what its session had changed.
  EXPECT_TRUE(server.wait_for_client_close(0));
  EXPECT_TRUE(server.wait_for_client_close(1));
  ASSERT_TRUE(first.wait_ended() && second.wait_ended());
  EXPECT_NE(first.joined().find("Disconnected."), std::string::npos) << first.joined();
  // Read only after both channels have ended, because the changed variable is written as the
  // session's loop finishes.
  auto saved = profiles::get("Cave");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->variables.size(), 1u);
  EXPECT_EQ(saved->variables[0].value, "rat");
  EXPECT_EQ(lib::end_sessions(*state), 0u);
}

namespace {

// A null value removes the name. It leaves the dirty flag alone: the tests that use it count on
// the change itself being recorded and saved when the connection ends. A failed ASSERT here leaves
// only this helper, not the test that called it.
void set_var(lib::Session& session, const std::string& name, std::optional<std::string> value) {
  auto vars = session.vars->lock();
  ASSERT_TRUE(vars->set(name, value));
}

// Reads the world from the store each time, not from a session. A world that cannot be read gives
// an empty list, which fails a comparison with expected variables instead of crashing.
std::vector<vars::Variable> stored_vars(const std::string& name) {
  auto world = profiles::get(name);
  return world ? world->variables : std::vector<vars::Variable>{};
}

}  // namespace

// A connection replaced by a newer one of the same world lingers for a delayed send; what its
// scripts set then must not reach the world, while the newer connection's changes do.
TEST(Lifecycle, AReplacedConnectionOfAStoredWorldWritesNoVariablesAndTheNewOneDoes) {
  TempHome home;
  game::GameServer old_server({game::Expect{"late"}});
  game::GameServer new_server(game::Script{});
  ASSERT_TRUE(profiles::save(world_at("Cave", old_server.port())));
  auto state = std::make_shared<lib::ConnState>();
  Events old_events, new_events;
  ASSERT_TRUE(connect_profile(*state, 1, "Cave", false, old_events.channel()));
  ASSERT_TRUE(old_server.wait_for_connections(1));
  auto session = lib::session(*state, 1);
  // Keeps the first connection's variables reachable after the session has been given new ones, so
  // the test can play a script that still runs on the old connection.
  const auto old_vars = session->vars;
  lib::DispatchList list;
  list.push_back(raw_after("late", 1500ms));
  ASSERT_TRUE(lib::dispatch(state->runtime, *session, std::move(list)));

  // Saved under the same name with only the port changed, so both connections belong to one stored
  // world but talk to different servers.
  ASSERT_TRUE(profiles::save(world_at("Cave", new_server.port())));
  ASSERT_TRUE(connect_profile(*state, 1, "Cave", false, new_events.channel()));
  ASSERT_TRUE(new_server.wait_for_connections(1));
  // Checks the test's own footing: if both connections shared one object, setting "old" would
  // change the new connection's variables as well.
  ASSERT_NE(session->vars, old_vars);
  {
    auto vars = old_vars->lock();
    ASSERT_TRUE(vars->set("old", "1"));
  }
  set_var(*session, "new", "2");
  // The old loop saves as it ends, after its delayed send; the new one as it is disconnected.
  ASSERT_TRUE(old_server.wait_for_line(0, "late"));
  // The old connection ends first and the new one is disconnected after it, so both have had their
  // chance to save before the world is read. A write by the old one would leave "old" in the list.
  ASSERT_TRUE(old_events.wait_ended());
  ASSERT_TRUE(disconnect(*state, 1));
  ASSERT_TRUE(new_events.wait_ended());
  EXPECT_EQ(stored_vars("Cave"), (std::vector<vars::Variable>{{"new", "2"}}));
}

// Each tab writes only the names it set or removed, onto the world's current list.
TEST(Lifecycle, TwoTabsOfOneWorldKeepEachOthersVariables) {
  TempHome home;
  game::GameServer server(game::Script{});
  profiles::Profile world = world_at("Cave", server.port());
  world.variables = {{"keep", "1"}, {"drop", "x"}};
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  Events first, second;
  ASSERT_TRUE(connect_profile(*state, 1, "Cave", false, first.channel()));
  // Connected before the first tab changes anything, so this session starts with its own copy of
  // "keep" and "drop".
  ASSERT_TRUE(connect_profile(*state, 2, "Cave", false, second.channel()));
  ASSERT_TRUE(server.wait_for_connections(2));
  set_var(*lib::session(*state, 1), "gold", "42");
  set_var(*lib::session(*state, 1), "drop", std::nullopt);
  ASSERT_TRUE(disconnect(*state, 1));
  ASSERT_TRUE(first.wait_ended());
  // From keep and drop, the first tab's two changes take away drop and add gold; keep was not
  // touched and stays as it was.
  EXPECT_EQ(stored_vars("Cave"), (std::vector<vars::Variable>{{"keep", "1"}, {"gold", "42"}}));
  // The second tab still holds "drop" and never had "gold": neither comes back from its copy.
  set_var(*lib::session(*state, 2), "hp", "7");
  ASSERT_TRUE(disconnect(*state, 2));
  ASSERT_TRUE(second.wait_ended());
  EXPECT_EQ(stored_vars("Cave"), (std::vector<vars::Variable>{{"keep", "1"}, {"gold", "42"}, {"hp", "7"}}));
}

// A session outlives its world's file: once the world is deleted and another is made under its
// name, the old session's saves, switch-offs and retirements land nowhere.
TEST(Lifecycle, ASessionWritesNothingIntoALaterWorldOfItsName) {
  TempHome home;
  game::GameServer server({game::line("boom")});
  profiles::Profile world = world_at("Cave", server.port());
  world.triggers.push_back(rule("bad", "never", trigger::Action::Send{"x"}));
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  Events events;
  ASSERT_TRUE(connect_profile(*state, 1, "Cave", false, events.channel()));
  ASSERT_TRUE(events.wait_for("boom"));
  // Copied while the first world still exists, so it goes on naming that world after the file has
  // been replaced.
  const profiles::WorldRef started = *lib::session(*state, 1)->world.lock();
  {
    // Removing needs proof that the world's lock is held, which is why it is passed in; the block
    // gives it back before the next world is saved.
    const profiles::WorldLock held("Cave");
    ASSERT_TRUE(profiles::remove(held, "Cave"));
  }
  profiles::Profile stranger = world_at("Cave", 1);
  // The trigger and the timer carry the same id, "bad", that the old session's writes name. A
  // write that matched by world name and id alone would therefore hit them and be seen.
  stranger.triggers.push_back(rule("bad", "never", trigger::Action::Send{"x"}));
  stranger.timers.push_back([] {
    timer::Timer t;
    t.id = "bad";
    return t;
  }());
  ASSERT_TRUE(profiles::save(stranger));
  // Three kinds of late write follow: a variable saved on disconnect, a rule switched off and a
  // timer retired.
  set_var(*lib::session(*state, 1), "gold", "42");
  lib::disable_rule(started, "bad");
  lib::retire_timer(started, "bad", true);
  ASSERT_TRUE(disconnect(*state, 1));
  ASSERT_TRUE(events.wait_ended());
  const auto after = profiles::get("Cave");
  ASSERT_TRUE(after);
  // Compares the whole world, so any stray write shows. Only the schema number differs from what
  // the test built, because the saved world comes back with 1.
  EXPECT_EQ(*after, [&] {
    auto expected = stranger;
    expected.schema = 1;
    return expected;
  }());
  // The world it was started for takes them while it stands.
  const profiles::WorldRef now{"Cave", [] {
                                 const profiles::WorldLock held("Cave");
                                 return profiles::incarnation(held);
                               }()};
  // The counterpart of the call above: with a reference to the world that stands now, the same
  // write does land. This shows that the earlier one was turned away because of its reference, not
  // because it has no effect.
  lib::disable_rule(now, "bad");
  EXPECT_FALSE(profiles::get("Cave")->triggers[0].enabled);
}

namespace {

// A connection to a bare address started directly, with the variable save the test gives.
void start_bare(lib::ConnState& state, lib::SessionId sid, std::uint16_t port, Events& events,
                std::function<base::Status(const vars::Changes&)> save_vars) {
  // Goes to lib::start directly, because connect offers no way to pass in a save function, and
  // that function is what the quitting tests need to control.
  lib::StartInputs in;
  in.host = "127.0.0.1";
  in.port = port;
  in.events = events.channel();
  in.variables = {{"hp", "1"}};
  in.save_vars = std::move(save_vars);
  auto session = lib::session(state, sid);
  // The inputs are moved in, so the connection comes to own save_vars and whatever it has
  // captured.
  lib::start(state, sid, session, std::move(in));
  // A change of the session's own, so the loop's last act is a save.
  {
    auto vars = session->vars->lock();
    (void)vars->set("hp", std::string("2"));
    vars->dirty = true;
  }
}

// Dropped by the connection thread with its inputs, slowly, as a closing database would be.
struct SlowToGo {
  // Shared with the test, so the flag can still be read after this object is gone.
  std::shared_ptr<std::atomic<bool>> gone;
  ~SlowToGo() {
    // The flag is set only after the pause, so a quit that did not wait for the thread would
    // return while it still reads false.
    std::this_thread::sleep_for(300ms);
    *gone = true;
  }
};

}  // namespace

// Quitting returns only once every connection thread has finished, what it held included: nothing
// of a thread runs on while the application state goes.
TEST(Lifecycle, QuittingJoinsEveryConnectionThread) {
  TempHome home;
  game::GameServer server(game::Script{game::line("hello")});
  Events events;
  auto gone = std::make_shared<std::atomic<bool>>(false);
  {
    auto state = std::make_shared<lib::ConnState>();
    auto slow = std::make_shared<SlowToGo>(gone);
    start_bare(*state, 1, server.port(), events, [slow](const vars::Changes&) { return base::Status{}; });
    // Leaves the copy inside the save function as the last one. Otherwise the test's own pointer
    // could be what keeps the object alive, and its end would say nothing about the connection
    // thread.
    slow.reset();
    ASSERT_TRUE(events.wait_for("hello"));
  }
  EXPECT_TRUE(*gone);
  EXPECT_TRUE(events.wait_ended(1s));
}

// A thread that never returns (a save stuck for ever) cannot be joined: past the bounds the process
// ends at once rather than destroy what that thread still uses.
void quit_with_a_stuck_connection() {
  TempHome home;
  game::GameServer server(game::Script{game::line("hello")});
  Events events;
  auto state = std::make_shared<lib::ConnState>();
  // Both bounds are cut to 100 ms, set before the connection starts, so the child process gives up
  // quickly.
  state->connection_limits->quit = {100ms, 100ms};
  // start_bare leaves a change unsaved, so the ending loop is sure to call this and stay in it for
  // good.
  start_bare(*state, 1, server.port(), events, [](const vars::Changes&) -> base::Status {
    for (;;) std::this_thread::sleep_for(1h);
  });
  // Each way out has its own code: 2 if the connection never came up, 3 if shut_down came back.
  // The 0 the test expects can thus only come from shut_down ending the process.
  if (!events.wait_for("hello")) std::_Exit(2);
  lib::shut_down(*state);
  std::_Exit(3);  // shut_down returned: the stuck thread would outlive the state
}

TEST(LifecycleDeathTest, PastTheQuitBoundsTheProcessEndsWithoutDestroyingTheState) {
  // In this style the child starts the test binary afresh instead of going on from a fork, which
  // matters in a process where servers and connections run on threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_with_a_stuck_connection(), testing::ExitedWithCode(0), "");
}
