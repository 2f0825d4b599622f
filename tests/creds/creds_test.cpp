// Run by keyring.sh, which sets BRASK_KEYRING_MODE and gives this process a private bus (or a
// dead one) and a temporary HOME.
#include "creds/creds.hpp"
#include "creds/answered.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>

#include "diag/ring.hpp"
#include "lib/bridge.hpp"
#include "lib/commands_session.hpp"
#include "lib/state.hpp"
#include "lib/calls.hpp"
#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "net/loop_fixture.hpp"
#include "profiles/store.hpp"
#include "support/game_server.hpp"
#include "support/http_server.hpp"

using testing_calls::Answer;
using testing_calls::Recorder;

namespace {

// Unusual enough that a plain substring search finds them only where they leaked. They go
// unescaped into JSON and game scripts, so they must hold no quotes or backslashes.
const std::string user_secret = "hunter-user-7Q";
const std::string pass_secret = "hunter-pass-9Z";

// An unset variable reads as empty, which the suite setup refuses. The tests tell "unlocked" and
// "nobus" apart and treat any other value as a store that fails with a keychain error.
std::string mode() {
  const char* m = std::getenv("BRASK_KEYRING_MODE");
  return m ? m : "";
}

// Needs HOME to be set. Tests read and plant files here directly, so this has to be the folder the
// commands work in.
std::filesystem::path data_root() { return std::filesystem::path(std::getenv("HOME")) / "Documents" / "Brask"; }

// Each test gets a new connection state, but the keychain and HOME last for the whole process.
// What one test stores is visible to the next, which is why tests end by removing their logins or
// use world names of their own.
class Keyring : public ::testing::Test {
 protected:
  // Googletest runs this again for each derived suite, hence the early return once a logger is
  // installed.
  static void SetUpTestSuite() {
    ASSERT_FALSE(mode().empty()) << "run through tests/creds/keyring.sh";
    // Everything the program logs, to see that no secret is among it; once per process.
    if (logs::installed()) return;
    ::unsetenv("BRASK_LOG");
    std::filesystem::create_directories(data_root() / "Logs");
    // The finest level, so the searches for secrets see as much output as possible.
    logs::init(data_root() / "Logs", "trace");
  }

  // On success the payload is JSON text; on failure it is the plain error message.
  Answer call(const std::string& name, const std::string& args) {
    return testing_calls::call(state_, name, args);
  }
  // The values are pasted in without escaping, so callers must avoid quotes and backslashes. Two
  // empty strings ask for the login to be removed.
  Answer set(const std::string& world, const std::string& user, const std::string& pass) {
    return call("set_credentials",
                R"({"name":")" + world + R"(","username":")" + user + R"(","password":")" + pass + R"("})");
  }
  // Expects the command itself to succeed. Tests that want an error from credential_status use
  // call() instead, since this would record a failure.
  bool status(const std::string& world) {
    const Answer a = call("credential_status", R"({"name":")" + world + R"("})");
    EXPECT_TRUE(a.ok);
    return a.payload == "true";
  }

  std::shared_ptr<lib::ConnState> state_ = std::make_shared<lib::ConnState>();
};

// What secret-tool finds under our service for one account; nothing when it finds no entry.
std::optional<std::string> secret_tool(const std::string& account) {
  // Looks past the program into the store. The account is "<world>/username" or
  // "<world>/password", in single quotes so that the shell leaves the "?" of "Cave?" alone; it
  // must hold no single quote itself.
  const std::string command =
      std::string("secret-tool lookup service ") + creds::app_id + " username '" + account + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  // Released from the pointer so that the pipe is closed once and its exit status can be read.
  const int rc = ::pclose(pipe.release());
  // A tool that could not run looks the same as a missing entry. The positive lookups in the tests
  // are what show that the tool works.
  if (rc != 0) return std::nullopt;
  return out;
}

// The answer of a command that succeeds with nothing to return.
const Answer ok{true, "null"};

// Unlocked, the login goes through its whole life. Without a bus there is one fixed sentence, and
// in the remaining mode a prefix followed by the store's own text.
TEST_F(Keyring, CredentialsFollowTheStoresState) {
  if (mode() == "unlocked") {
    EXPECT_EQ(set("A", user_secret, pass_secret), ok);
    EXPECT_TRUE(status("A"));
    EXPECT_FALSE(status("a"));  // the exact name, letter case included
    EXPECT_EQ(secret_tool("A/password"), pass_secret);
    EXPECT_EQ(secret_tool("A/username"), user_secret);
    const auto login = testing_creds::login("A");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->username, user_secret);
    EXPECT_EQ(login->password, pass_secret);

    // A new user name with an empty password keeps the one and removes the other.
    EXPECT_EQ(set("A", "other", ""), ok);
    // The status is true only with both halves stored; the user name that is kept does not
    // suffice.
    EXPECT_FALSE(status("A"));
    EXPECT_EQ(secret_tool("A/username"), "other");
    EXPECT_EQ(secret_tool("A/password"), std::nullopt);

    // Both empty forgets the login, also when nothing is stored.
    EXPECT_EQ(set("A", "", ""), ok);
    EXPECT_EQ(set("A", "", ""), ok);
    EXPECT_EQ(secret_tool("A/username"), std::nullopt);
    EXPECT_FALSE(status("A"));
  } else if (mode() == "nobus") {
    const Answer unavailable{false, "The system keychain is not available."};
    EXPECT_EQ(set("A", user_secret, pass_secret), unavailable);
    EXPECT_EQ(set("A", "", ""), unavailable);
  } else {
    const Answer a = set("A", user_secret, pass_secret);
    EXPECT_FALSE(a.ok);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(a.payload.rfind("keychain error: ", 0), 0u) << a.payload;
    EXPECT_GT(a.payload.size(), std::string("keychain error: ").size());
  }
  // Nothing could be stored in these modes, so the status is a plain false. A login that exists
  // behind a lock is an error instead, which ALockedKeyringIsReportedNotTakenForNoLogin checks.
  if (mode() != "unlocked") {
    EXPECT_FALSE(status("A"));
    EXPECT_FALSE(testing_creds::login("A"));
  }
}

TEST_F(Keyring, DeletingAWorldRemovesItsLoginOrGoesOnWithout) {
  // The "?" becomes "_" in the file name, so this world lives in Cave_.json, and "Cave!" would map
  // to the same file.
  ASSERT_EQ(call("save_profile", R"({"profile":{"name":"Cave?","host":"h","port":1}})"), ok);
  if (mode() == "unlocked") {
    ASSERT_EQ(set("Cave?", user_secret, pass_secret), ok);
    // Another name with the same file name is refused, and the login stays.
    const Answer refused = call("delete_profile", R"({"name":"Cave!"})");
    EXPECT_EQ(refused, (Answer{false, "could not delete Cave!: its file holds the world \"Cave?\""}));
    EXPECT_TRUE(status("Cave?"));
  }
  // Expected in each mode: with no login stored, a keychain that fails does not turn the delete
  // into an error.
  EXPECT_EQ(call("delete_profile", R"({"name":"Cave?"})"), ok);
  EXPECT_FALSE(std::filesystem::exists(data_root() / "Profiles" / "Cave_.json"));
  EXPECT_FALSE(status("Cave?"));
  if (mode() == "unlocked") {
    EXPECT_EQ(secret_tool("Cave?/username"), std::nullopt);
    EXPECT_EQ(secret_tool("Cave?/password"), std::nullopt);
  }
}

}  // namespace

namespace {

class FamilyDelete : public Keyring {
 protected:
  // Recording a room makes the program open the map for this key and create its database. The
  // return type is void because ASSERT macros can only be used in such functions.
  void open_map(const std::string& key) {
    ASSERT_TRUE(call("map_record", R"({"world":")" + key + R"(","room":{"id":"1","area":"A"}})").ok) << key;
  }
  // Open maps are looked up by the link text, "x?", while files on disk carry the cleaned name,
  // "x_".
  bool is_open(const std::string& key) { return state_->maps.lock()->find(key) != nullptr; }
  // Answers false without asking outside the unlocked mode, so the same expectations hold in all
  // modes.
  bool has_login(const std::string& world) { return mode() == "unlocked" ? status(world) : false; }
  std::filesystem::path maps() { return data_root() / "Maps"; }
};

TEST_F(FamilyDelete, TheMapGoesWithTheLastWorldThatUsesItsFileName) {
  struct World {
    std::string name, link;
  };
  // Three families. L1 and L2 share the map "x"; S has no link and uses its own name; P1 and P2
  // have different links that clean to the one file name "x_".
  const World worlds[] = {{"L1", "x"}, {"L2", "x"}, {"S", ""}, {"P1", "x?"}, {"P2", "x!"}};
  for (const auto& w : worlds) {
    ASSERT_EQ(call("save_profile", R"({"profile":{"name":")" + w.name + R"(","link":")" + w.link +
                                       R"(","host":"h","port":1}})"),
              ok);
    std::filesystem::create_directories(data_root() / "Data" / w.name);
    if (mode() == "unlocked") ASSERT_EQ(set(w.name, user_secret, pass_secret), ok);
  }
  // Of the last family only "x?" is opened, so the shared file has one open map under one of its
  // two keys.
  for (const std::string key : {"x", "S", "x?"}) open_map(key);
  // Completes each map to four items: the database, its two SQLite companions and a folder.
  // Companions are written only where missing, because the map is open and may already have live
  // ones.
  for (const std::string file : {"x", "S", "x_"}) {
    std::filesystem::create_directories(maps() / file);
    testing_support::write_file(maps() / file / "area.json", "{}");
    for (const char* companion : {".db-wal", ".db-shm"})
      if (!std::filesystem::exists(maps() / (file + companion)))
        testing_support::write_file(maps() / (file + companion), "");
  }
  // Four means the map is untouched and zero that it is gone; anything between is a partial
  // delete. The empty extension counts the folder.
  auto map_files_of = [&](const std::string& file) {
    int n = 0;
    for (const char* extension : {".db", ".db-wal", ".db-shm", ""})
      n += std::filesystem::exists(maps() / (file + extension));
    return n;
  };
  const bool unlocked = mode() == "unlocked";

  EXPECT_EQ(call("delete_profile", R"({"name":"L1"})"), ok);
  EXPECT_FALSE(std::filesystem::exists(data_root() / "Data" / "L1"));
  EXPECT_TRUE(std::filesystem::exists(data_root() / "Data" / "L2"));
  // L2 still uses this map, so neither its files nor the open handle may go with L1.
  EXPECT_EQ(map_files_of("x"), 4);
  EXPECT_TRUE(is_open("x"));
  EXPECT_FALSE(has_login("L1"));
  // Compared with the mode, as a login for L2 was stored only when unlocked.
  EXPECT_EQ(has_login("L2"), unlocked);

  // The last user of "x" goes, so the map has to be closed as well as deleted.
  EXPECT_EQ(call("delete_profile", R"({"name":"L2"})"), ok);
  EXPECT_EQ(map_files_of("x"), 0);
  EXPECT_FALSE(is_open("x"));

  EXPECT_EQ(call("delete_profile", R"({"name":"S"})"), ok);
  EXPECT_EQ(map_files_of("S"), 0);
  EXPECT_FALSE(is_open("S"));
  // Deleting S must not touch the neighbouring family.
  EXPECT_EQ(map_files_of("x_"), 4);

  // "x?" and "x!" name one map file: it stays while either world is left.
  EXPECT_EQ(call("delete_profile", R"({"name":"P1"})"), ok);
  EXPECT_EQ(map_files_of("x_"), 4);
  // P1 was the world whose link spells this key, yet the map stays open because P2 shares the
  // file.
  EXPECT_TRUE(is_open("x?"));
  EXPECT_EQ(has_login("P2"), unlocked);
  EXPECT_EQ(call("delete_profile", R"({"name":"P2"})"), ok);
  EXPECT_EQ(map_files_of("x_"), 0);
  // Deleting P2, whose link is "x!", must also close the map opened as "x?": the file name
  // decides, not the key.
  EXPECT_FALSE(is_open("x?"));
  EXPECT_FALSE(has_login("P2"));
  for (const auto& w : worlds) EXPECT_FALSE(std::filesystem::exists(data_root() / "Data" / w.name)) << w.name;
}

TEST_F(FamilyDelete, NoExportHoldsTheLogin) {
  ASSERT_EQ(call("save_profile", R"({"profile":{"name":"E","host":"h","port":1,"auto_login":true}})"), ok);
  if (mode() == "unlocked") ASSERT_EQ(set("E", user_secret, pass_secret), ok);
  // Each value serves as a JSON boolean and as the file name. Asking for the login to be included
  // must still write neither half of it.
  for (const char* include : {"false", "true"}) {
    const auto file = data_root() / "Exports" / (std::string(include) + ".json");
    ASSERT_EQ(call("export_profile",
                   R"({"name":"E","path":")" + file.string() + R"(","includeLogin":)" + include + "}"),
              ok);
    const std::string text = testing_support::read_file(file);
    EXPECT_EQ(text.find(user_secret), std::string::npos);
    EXPECT_EQ(text.find(pass_secret), std::string::npos);
  }
  EXPECT_EQ(call("delete_profile", R"({"name":"E"})"), ok);
}

}  // namespace

namespace {

// The game asks for the login and later hides one typed line; the world keeps a transcript.
class Secrets : public Keyring {};

TEST_F(Secrets, NoLoginOrHiddenLineReachesTheLogTheRingTheTranscriptOrTheReport) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a login from the keyring";
  using testing_game::telnet::ECHO_OPTION;
  const std::string hidden = "typed-hidden-4K";
  // The steps run in order, so each text the client sees proves that the earlier lines arrived.
  // WILL ECHO tells the client that the server takes over echoing, which marks typed input as
  // hidden; WONT ends that. It happens twice, once for the automatic password and once for a line
  // typed by hand.
  testing_game::GameServer game({testing_game::Prompt{"Login:"}, testing_game::Expect{user_secret},
                                 testing_game::will(ECHO_OPTION), testing_game::Send{"Password: "},
                                 testing_game::Expect{pass_secret}, testing_game::wont(ECHO_OPTION),
                                 testing_game::line("Welcome, adventurer."), testing_game::will(ECHO_OPTION),
                                 testing_game::Send{"Secret word: "}, testing_game::Expect{hidden},
                                 testing_game::wont(ECHO_OPTION), testing_game::line("The door opens.")});
  // A local service stands in for the report address, so the test can read the body that would be
  // sent.
  testing_http::Server service(testing_http::Scheme::http);
  service.set("/report", {201, R"({"url":"https://issues.brask.invalid/1"})"});
  ::setenv("BRASK_REPORT_URL", (service.base() + "/report").c_str(), 1);
  ASSERT_EQ(call("save_settings", R"({"settings":{"log_level":"debug"}})").ok, true);
  profiles::Profile world;
  world.name = "Vault";
  world.host = "127.0.0.1";
  world.port = game.port();
  world.auto_login = true;
  world.log_session = true;
  ASSERT_TRUE(profiles::save(world));
  ASSERT_EQ(set("Vault", user_secret, pass_secret), ok);

  loop_test::Events events;
  ASSERT_TRUE(lib::commands::connect_profile(*state_, 4, "Vault", false, events.channel()));
  // The game sends this only after receiving both halves of the login.
  ASSERT_TRUE(events.wait_for("Welcome, adventurer."));
  // Typed while the game hides what is typed: the prompt comes after the game took over the echo.
  ASSERT_TRUE(events.wait_for("Secret word: "));
  ASSERT_TRUE(lib::session(*state_, 4)->echo_off->load());
  ASSERT_EQ(call("send", R"({"sid":4,"text":")" + hidden + R"("})"), ok);
  ASSERT_TRUE(events.wait_for("The door opens."));
  ASSERT_EQ(call("disconnect", R"({"sid":4})"), ok);
  // Waits for the session to end before the transcript is read, so that its last lines are
  // included.
  ASSERT_TRUE(events.wait_ended());
  EXPECT_TRUE(game.failures().empty()) << ::testing::PrintToString(game.failures());

  // Log lines may still be buffered; without the flush a leaked secret could be missed below.
  logs::installed()->flush();
  const Answer tail = call("log_tail", "{}");
  ASSERT_TRUE(tail.ok);
  std::string transcript;
  for (const auto& entry : std::filesystem::directory_iterator(data_root() / "Logs" / "Vault"))
    transcript += testing_support::read_file(entry.path());
  // Shows that the transcript was written at all, as an empty one would pass each search for a
  // secret.
  EXPECT_NE(transcript.find("The door opens."), std::string::npos) << transcript;
  // The tail's payload is already JSON and goes in as a value, without quotes.
  const Answer filed = call("report_bug", R"({"title":"t","body":"b","diag":true,"world":"Vault","log":true,"shownLog":)" +
                                              tail.payload + "}");
  ASSERT_TRUE(filed.ok) << filed.payload;
  ASSERT_EQ(service.requests().size(), 1u);
  const std::string report = service.requests()[0].body;
  EXPECT_NE(report.find("log opened"), std::string::npos) << "the report carries the log";
  // Each secret is sought in the log tail, the transcript, the report and the diagnostics ring,
  // the last by message and by field value.
  for (const std::string& secret : {user_secret, pass_secret, hidden}) {
    EXPECT_EQ(tail.payload.find(secret), std::string::npos) << secret;
    EXPECT_EQ(transcript.find(secret), std::string::npos) << secret;
    EXPECT_EQ(report.find(secret), std::string::npos) << secret;
    for (const auto& record : diag::since(0)) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << secret;
      for (const auto& [name, value] : record.fields) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
  ::unsetenv("BRASK_REPORT_URL");
  (void)set("Vault", "", "");
}

class LoginGate : public Keyring {};

// Whether connecting logs in: the world's two switches, the connection's retry flag, and both a
// user name and a password in the keychain. A keychain that cannot answer connects without.
TEST_F(LoginGate, AutoLoginAndReconnectLoginDecideWhichConnectionsLogIn) {
  namespace game = testing_game;
  using game::telnet::ECHO_OPTION;
  // The last flag is the outcome expected with an unlocked keyring; in the other modes no row logs
  // in.
  struct Row {
    const char* name;
    bool auto_login, reconnect_login, retry, password_kept, logs_in;
  };
  const Row rows[] = {
      {"a first connection", true, false, false, true, true},
      {"a retry without reconnect_login", true, false, true, true, false},
      {"a retry with reconnect_login", true, true, true, true, true},
      {"a first connection with reconnect_login", true, true, false, true, true},
      {"only the user name kept", true, true, false, false, false},
      {"auto_login off", false, true, true, true, false},
  };
  // Raised before use, so the rows run as sessions 11 to 16 on the one shared state.
  lib::SessionId sid = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool logs_in = row.logs_in && mode() == "unlocked";
    // With a login, the game insists on user name, password and then the world's login command
    // before it says "ready". Without one, it pauses for 200 ms after the prompt, which gives a
    // login sent by mistake time to arrive before the marker.
    const game::Script script =
        logs_in ? game::Script{game::Prompt{"Login:"}, game::Expect{user_secret}, game::will(ECHO_OPTION),
                               game::Send{"Password: "}, game::Expect{pass_secret}, game::wont(ECHO_OPTION),
                               game::Expect{"look"}, game::line("ready")}
                : game::Script{game::Prompt{"Login:"}, game::Pause{game::milliseconds(200)}, game::line("ready")};
    // A new server for each row, so record 0 is that row's connection.
    game::GameServer server(script);
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    // The first row creates the world and later rows overwrite it with a new port and new
    // switches. The login is set after the save because the first save of a new world removes a
    // login left under its name.
    ASSERT_EQ(call("save_profile", R"({"profile":{"name":"Gate","host":"127.0.0.1","port":)" +
                                       std::to_string(server.port()) + R"(,"auto_login":)" + flag(row.auto_login) +
                                       R"(,"reconnect_login":)" + flag(row.reconnect_login) +
                                       R"(,"login_commands":"look"}})"),
              ok);
    (void)set("Gate", user_secret, row.password_kept ? pass_secret : "");

    loop_test::Events events;
    ASSERT_TRUE(lib::commands::connect_profile(*state_, ++sid, "Gate", row.retry, events.channel()));
    ASSERT_TRUE(events.wait_for("ready")) << events.joined();
    // Whatever a login sends has gone before the marker.
    ASSERT_TRUE(lib::commands::send(*state_, sid, "marker"));
    ASSERT_TRUE(server.wait_for_line(0, "marker")) << ::testing::PrintToString(server.record(0).lines);
    const std::vector<std::string> sent =
        logs_in ? std::vector<std::string>{user_secret, pass_secret, "look", "marker"} : std::vector<std::string>{"marker"};
    // Compares the full list, so a repeated login or a stray line fails as well as a missing one.
    EXPECT_EQ(server.record(0).lines, sent);
    EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());
    ASSERT_TRUE(lib::commands::disconnect(*state_, sid));
    ASSERT_TRUE(events.wait_ended());
    for (const std::string& secret : {user_secret, pass_secret})
      EXPECT_EQ(events.joined().find(secret), std::string::npos) << secret;
  }
  (void)set("Gate", "", "");
}

// Waits, bounded, for a channel message holding `text`.
bool channel_holds(Recorder& recorder, std::uint64_t id, std::string_view text) {
  // Up to 2000 tries 10 ms apart, about 20 seconds at most. The messages are fetched anew each
  // time, since the session adds to them meanwhile.
  for (int i = 0; i < 2000; ++i) {
    for (const auto& m : recorder.messages(id))
      if (m.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A session that logs in from the keyring and then takes a line typed while the game hides it;
// what the diagnostics plugin reads of the ring, and the log's tail, hold neither.
TEST_F(Keyring, AnAutomaticLoginAndAHiddenLineReachNeitherTheLogTailNorTheDiagnosticsPlugin) {
  if (mode() != "unlocked") GTEST_SKIP() << "a login needs a keyring that stores it";
  const std::string typed_secret = "typed-hidden-5K";
  // The game never gives the echo back, so the line after the password is still hidden input.
  // "Password: " has no line end, so the closing "in" lands on the same line.
  testing_game::GameServer server({testing_game::Send{"Login: "}, testing_game::Expect{user_secret},
                                   testing_game::will(testing_game::telnet::ECHO_OPTION),
                                   testing_game::Send{"Password: "}, testing_game::Expect{pass_secret},
                                   testing_game::Expect{typed_secret}, testing_game::line("in")});
  ASSERT_EQ(call("save_profile", R"({"profile":{"name":"Auto","host":"127.0.0.1","port":)" +
                                     std::to_string(server.port()) + R"(,"auto_login":true}})"),
            ok);
  ASSERT_EQ(set("Auto", user_secret, pass_secret), ok);
  Recorder events;
  // Goes through the command dispatcher with JSON, as the window would. The session's events then
  // arrive as messages on channel 5.
  lib::handle_command(state_, events.call("connect_profile", R"({"sid":3,"name":"Auto","retry":false,"onEvent":{"__channel":5}})"));
  ASSERT_TRUE(server.wait_for_line(0, pass_secret));
  // The line may be typed only once the client knows that input is hidden; sent earlier, it would
  // count as ordinary text.
  ASSERT_TRUE(channel_holds(events, 5, R"({"kind":"echo","off":true})"));
  ASSERT_EQ(call("send", R"({"sid":3,"text":")" + typed_secret + R"("})"), ok);
  ASSERT_TRUE(server.wait_for_line(0, typed_secret));
  ASSERT_TRUE(channel_holds(events, 5, "Password: in"));

  // The shipped diagnostics plugin pages the ring to its panel from the start.
  ASSERT_EQ(call("plugin_message", R"({"sid":3,"plugin":"diagnostics","body":"{\"after\":0}"})"), ok);
  // The body sent above is JSON inside a JSON string, and its "after" of 0 asks for records from
  // the start.
  ASSERT_TRUE(channel_holds(events, 5, R"({"kind":"panel","plugin":"diagnostics")"));
  logs::installed()->flush();
  const Answer tail = call("log_tail", "{}");
  ASSERT_TRUE(tail.ok);
  EXPECT_NE(tail.payload.find("connected"), std::string::npos) << "the session logged at all";
  // Joins the panel messages alone, so the checks below concern what the plugin showed and not the
  // game's own output.
  std::string panels;
  for (const auto& m : events.messages(5))
    if (m.find(R"("kind":"panel")") != std::string::npos) panels += m;
  // Shows that the panel really carried records from the ring, without which the searches would
  // prove nothing.
  EXPECT_NE(panels.find("brask::net"), std::string::npos) << panels;
  for (const std::string& secret : {pass_secret, typed_secret}) {
    EXPECT_EQ(tail.payload.find(secret), std::string::npos) << secret;
    EXPECT_EQ(panels.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(call("disconnect", R"({"sid":3})"), ok);
}

}  // namespace

namespace {

class Leftovers : public Keyring {
 protected:
  // Stores a login directly, whether or not a world of that name exists. That is how a leftover
  // from an earlier world comes about.
  void leave(const std::string& world, const std::string& user = user_secret, const std::string& pass = pass_secret) {
    ASSERT_EQ(set(world, user, pass), ok);
  }
  // Asks the store for each half, because the status would also be false with one half still
  // there.
  bool left(const std::string& world) {
    return secret_tool(world + "/username").has_value() || secret_tool(world + "/password").has_value();
  }
  std::string world_json(const std::string& name) { return R"({"name":")" + name + R"(","host":"h","port":1})"; }
};

// Import, the first save of a new world (the editor, the game list, a clone) and the target of a
// rename all start with no login but the one a rename carries.
TEST_F(Leftovers, AWorldThatComesIntoBeingTakesNoLoginLeftUnderItsName) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a keyring that stores";
  leave("Cave");
  const auto file = data_root() / "cave.json";
  testing_support::write_file(file, R"({"brask":1,"kind":"profile","profile":)" + world_json("Cave") + "}");
  // Importing creates the world, so the login planted under its name must be gone afterwards.
  EXPECT_TRUE(call("import_profile", R"({"path":")" + file.string() + R"(","confirm":true})").ok);
  EXPECT_FALSE(left("Cave"));
  EXPECT_FALSE(status("Cave"));

  leave("Den");
  EXPECT_EQ(call("save_profile", R"({"profile":)" + world_json("Den") + "}"), ok);
  EXPECT_FALSE(left("Den"));
  // A save of a world that is stored keeps the login it has.
  leave("Den");
  EXPECT_EQ(call("save_profile", R"({"profile":)" + world_json("Den") + "}"), ok);
  EXPECT_TRUE(status("Den"));

  // The rename target has a leftover of its own. Different values show whose login the new world
  // ends up with: Den's, not the stale one.
  leave("Grotto", "stale-user", "stale-pass");
  EXPECT_EQ(call("rename_profile", R"({"from":"Den","profile":)" + world_json("Grotto") + "}"), ok);
  EXPECT_EQ(secret_tool("Grotto/username"), user_secret);
  EXPECT_EQ(secret_tool("Grotto/password"), pass_secret);
  EXPECT_FALSE(left("Den"));
  for (const char* world : {"Cave", "Grotto"}) EXPECT_EQ(call("delete_profile", R"({"name":")" + std::string(world) + R"("})"), ok);
}

// The pid of the daemon that owns the Secret Service on this test's private bus.
std::optional<pid_t> keyring_pid() {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus) return std::nullopt;
  // Asks the bus itself, not the keyring, which process owns the Secret Service name. The wait is
  // limited to 5000 ms.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// A keyring that does not answer fails the call after the bound with the keychain's text, and a
// connect goes on without a login. The window's side (it keeps drawing) is the e2e test's.
TEST_F(Leftovers, AKeyringThatDoesNotAnswerFailsAfterTheBound) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a running daemon to stop";
  ASSERT_EQ(set("Slow", user_secret, pass_secret), ok);
  const auto pid = keyring_pid();
  ASSERT_TRUE(pid);
  // A stopped process keeps its name on the bus but answers nothing, so calls hang. Killing it
  // would free the name and test a different failure.
  ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  // Nothing between the stop and the continue may end the test early, or the daemon would stay
  // stopped for the tests after it. The answers are therefore collected here and checked once it
  // runs again.
  const Answer stalled = call("credential_status", R"({"name":"Slow"})");
  const auto waited = std::chrono::steady_clock::now() - started;
  const Answer refused = set("Slow", "a", "b");
  ::kill(*pid, SIGCONT);
  EXPECT_EQ(stalled, (Answer{false, "keychain error: the keychain did not answer within 5 seconds"}));
  EXPECT_EQ(refused, (Answer{false, "keychain error: the keychain did not answer within 5 seconds"}));
  // Guards against an error that comes at once with the right text. With a bound of 5 seconds, the
  // call must have lasted at least 4.9.
  EXPECT_GE(waited, creds::answer_bound - std::chrono::milliseconds(100));
  // The stall cost nothing: once the daemon runs again, a login is still found.
  EXPECT_TRUE(status("Slow"));
  EXPECT_EQ(set("Slow", "", ""), ok);
}

// A login there but locked away is the keychain's failure, not "no login"; a delete then removes
// the world and says the login stayed. Last but one: the keyring stays locked.
TEST_F(Leftovers, ALockedKeyringIsReportedNotTakenForNoLogin) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a keyring to lock";
  ASSERT_EQ(call("save_profile", R"({"profile":)" + world_json("Vault") + "}"), ok);
  ASSERT_EQ(set("Vault", user_secret, pass_secret), ok);
  GError* raw = nullptr;
  // Loads the collections along with the service, and then locks the default one through libsecret
  // directly, behind the program's back.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &raw);
  ASSERT_TRUE(service) << (raw ? raw->message : "");
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &raw);
  ASSERT_TRUE(collection) << (raw ? raw->message : "");
  GList* objects = g_list_append(nullptr, collection);
  // Returns how many objects were locked; none would leave the rest of the test running against an
  // open keyring.
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &raw), 1) << (raw ? raw->message : "");
  // Frees the list cells only; the collection is released separately.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  const std::string locked = "keychain error: the login is in a locked keyring";
  EXPECT_EQ(call("credential_status", R"({"name":"Vault"})"), (Answer{false, locked}));
  // A rename would leave the login behind for a later world of the old name: it waits.
  EXPECT_EQ(call("rename_profile", R"({"from":"Vault","profile":)" + world_json("Safe") + "}"), (Answer{false, locked}));
  // The refusal must come before any file is moved.
  EXPECT_TRUE(std::filesystem::exists(data_root() / "Profiles" / "Vault.json"));
  // The delete itself goes through although the answer is a failure, which tells the user that the
  // login stayed behind.
  EXPECT_EQ(call("delete_profile", R"({"name":"Vault"})"),
            (Answer{false, "\"Vault\" was deleted, but its login is still in the keychain: " + locked}));
  EXPECT_FALSE(std::filesystem::exists(data_root() / "Profiles" / "Vault.json"));
  // A world made under the name later refuses to take the login left there.
  EXPECT_EQ(call("save_profile", R"({"profile":)" + world_json("Vault") + "}"),
            (Answer{false, "\"Vault\" was not saved: a login left in the keychain under this name could not be "
                           "removed (" + locked + ")."}));
  // A refused save leaves no file, so no world exists that could pick up the old login.
  EXPECT_FALSE(std::filesystem::exists(data_root() / "Profiles" / "Vault.json"));
}

}  // namespace

namespace {

// The last suite: everything above has been logged by now.
class AfterAll : public Keyring {};

// Relies on suites running in the order they are defined, so the log then covers the whole
// process. It stores and reads a login once more, so the check also has something to look at when
// run alone.
TEST_F(AfterAll, NoSecretReachesTheLogOrTheRing) {
  (void)set("B", user_secret, pass_secret);
  (void)status("B");
  logs::installed()->flush();
  const std::string log = testing_support::read_file(data_root() / "Logs" / "brask.log");
  // An empty or absent log would pass the searches without proving anything.
  EXPECT_FALSE(log.empty());
  for (const std::string& secret : {user_secret, pass_secret}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& record : diag::since(0)) {
      EXPECT_EQ(record.message.find(secret), std::string::npos);
      for (const auto& [name, value] : record.fields) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
  (void)set("B", "", "");
}

}  // namespace
