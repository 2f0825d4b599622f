// The plugin commands of a running session over real plugin folders, world files and the
// loopback game server: orphans, the started list, panel messages and the live refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datadir/paths.hpp"
#include "lib/commands_plugins.hpp"
#include "lib/commands_session.hpp"
#include "lib/connected.hpp"
#include "lib/dispatch.hpp"
#include "lib/plugin_boots.hpp"
#include "net/loop_fixture.hpp"
#include "plugin/discover.hpp"
#include "profiles/store.hpp"
#include "profiles/world_fixture.hpp"
#include "support/game_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace game = testing_game;
using lib::commands::plugin_message;
using lib::commands::plugin_orphans;
using lib::commands::refresh_plugins;
using lib::commands::session_plugins;

std::string error_of(const lib::Outcome& outcome) { return outcome ? "" : outcome.error(); }

class PluginCommands : public testing_worlds::WorldHome {
 protected:
  fs::path user_root() const { return data_root() / "Plugins"; }
  void write(const std::string& rel, const std::string& text) const {
    auto p = user_root() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The digest the plugin manager would approve: the folder as it is now.
  std::string digest_of(const std::string& id) const {
    for (const auto& f : plugin::discover(user_root()).plugins)
      if (f.manifest.id == id) return f.manifest.digest;
    ADD_FAILURE() << "no plugin " << id;
    return "";
  }
  static profiles::Approval approval(std::string id, std::string digest) {
    profiles::Approval a;
    a.id = std::move(id);
    a.digest = std::move(digest);
    return a;
  }
  // The Plugins folder replaced by a file, so it cannot be made; restored by the returned call.
  void block_plugins_folder() const {
    fs::rename(user_root(), data_root() / "Plugins.away");
    std::ofstream(user_root()) << "not a folder";
  }
  // The data layer's own words for it.
  static std::string plugins_folder_error() {
    auto dir = datadir::plugins_dir();
    EXPECT_FALSE(dir);
    return dir ? "" : dir.error();
  }
  void unblock_plugins_folder() const {
    fs::remove(user_root());
    fs::rename(data_root() / "Plugins.away", user_root());
  }
};

}  // namespace

TEST_F(PluginCommands, OrphansOfAWorld) {
  write("p/plugin.json", R"({"id":"p","name":"P","version":"1","rules":{"triggers":[)"
                         R"({"id":"t1","name":"t1","pattern":"x","action":{"kind":"gag"}}]}})");
  auto world = testing_worlds::world("W");
  profiles::PluginOverride stale, gone, shipped;
  stale.plugin = "p";
  stale.disabled = {"t1", "old"};
  gone.plugin = "gone";
  gone.enabled = {"x"};
  shipped.plugin = "diagnostics";
  world.plugin_overrides = {stale, gone, shipped, stale};
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  // Two overrides of one plugin each report their own.
  EXPECT_EQ(*plugin_orphans(*state, "W"),
            R"([{"plugin":"p","id":"old","kind":"switched"},{"plugin":"gone","id":"","kind":"uninstalled"},)"
            R"({"plugin":"diagnostics","id":"","kind":"uninstalled"},{"plugin":"p","id":"old","kind":"switched"}])");

  ASSERT_TRUE(profiles::save(testing_worlds::world("Plain")));
  EXPECT_EQ(*plugin_orphans(*state, "Plain"), "[]");
  EXPECT_EQ(error_of(plugin_orphans(*state, "Nobody")), "Nobody could not be read.");
  std::ofstream(profiles_dir() / "Broken.json") << "{";
  EXPECT_EQ(error_of(plugin_orphans(*state, "Broken")).rfind("Broken is not valid: ", 0), 0u);
  block_plugins_folder();
  EXPECT_EQ(error_of(plugin_orphans(*state, "W")), plugins_folder_error());
  unblock_plugins_folder();
}

TEST_F(PluginCommands, PanelMessagesAreCheckedInOrderSizeJsonStartedConnected) {
  testing_support::Connected c(4);
  *c.session->booted->lock() = {{"p", "d"}};
  const std::string fits = "\"" + std::string(65'534, 'a') + "\"";
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  struct Row {
    std::string plugin, body, error;
  };
  const Row rows[] = {
      {"p", fits, ""},
      {"p", fits + " ", "That message is too large."},
      {"nope", fits + "x", "That message is too large."},
      {"p", " \t\n{} \r\n", ""},
      {"p", "{}x", "That is not a message."},
      {"nope", "{} {}", "That is not a message."},
      {"p", "", "That is not a message."},
      {"p", deep, "That is not a message."},
      {"p", std::string(127, '[') + std::string(127, ']'), ""},
      {"nope", "1", "That plugin is not running on this world."},
      {"P", "1", "That plugin is not running on this world."},
  };
  std::vector<std::string> delivered;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body.substr(0, 20));
    EXPECT_EQ(error_of(plugin_message(*c.state, 4, row.plugin, row.body)), row.error);
    // Taken at once: a message still waiting would be replaced by the next one.
    if (row.error.empty()) {
      delivered.push_back(row.body);
      c.take(delivered.size());
    }
  }
  auto items = c.take(delivered.size());
  ASSERT_EQ(items.size(), delivered.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i], (net::Outgoing{net::Outgoing::Panel{"p", delivered[i]}}));  // the text as it came
  c.items.clear();

  // Waiting messages of one panel are merged to the newest, in the place of the first; other
  // items keep theirs.
  *c.session->booted->lock() = {{"p", "d"}, {"q", "d"}};
  c.session->conn.lock()->sender->send(net::Outgoing{net::Outgoing::Raw{"look\r\n"}});
  for (const char* body : {"1", "2", "3"}) EXPECT_EQ(error_of(plugin_message(*c.state, 4, "p", body)), "");
  EXPECT_EQ(error_of(plugin_message(*c.state, 4, "q", "7")), "");
  EXPECT_EQ(error_of(plugin_message(*c.state, 4, "p", "4")), "");
  EXPECT_EQ(c.take(3), (std::vector<net::Outgoing>{net::Outgoing{net::Outgoing::Raw{"look\r\n"}},
                                                   net::Outgoing{net::Outgoing::Panel{"p", "4"}},
                                                   net::Outgoing{net::Outgoing::Panel{"q", "7"}}}));
  c.items.clear();
  // A plugin whose panel handler was switched off is not running as far as its panel can tell.
  net::switch_off_panel(*c.session->booted->lock(), "q");
  EXPECT_EQ(error_of(plugin_message(*c.state, 4, "q", "1")), "That plugin is not running on this world.");
  EXPECT_EQ(error_of(plugin_message(*c.state, 4, "p", "1")), "");
  EXPECT_EQ(c.take(1).size(), 1u);

  // Checks that fail before the session is looked up create none.
  EXPECT_EQ(error_of(plugin_message(*c.state, 99, "p", "{}x")), "That is not a message.");
  EXPECT_EQ(c.state->sessions.lock()->count(99), 0u);
  // Started, but the connection has ended.
  c.session->conn.lock()->sender.reset();
  EXPECT_EQ(error_of(plugin_message(*c.state, 4, "p", "{}")), "Not connected.");
}

TEST_F(PluginCommands, SessionPluginsAndRefreshOfSessionsWithoutAWorld) {
  auto state = std::make_shared<lib::ConnState>();
  EXPECT_EQ(*session_plugins(*state, 5), "[]");
  auto s = lib::session(*state, 5);
  *s->booted->lock() = {{"b", "1"}, {"a", "2"}};
  EXPECT_EQ(*session_plugins(*state, 5), R"(["b","a"])");
  // A bare address (no world name): nothing changes.
  ASSERT_TRUE(refresh_plugins(*state, 5));
  EXPECT_EQ(*session_plugins(*state, 5), R"(["b","a"])");
  // A session id never used before is left as a new, empty session.
  ASSERT_TRUE(refresh_plugins(*state, 6));
  EXPECT_EQ(state->sessions.lock()->count(6), 1u);
  // A world that cannot be read: its error, and the session as it was.
  *s->world.lock() = {"Gone"};
  EXPECT_EQ(error_of(refresh_plugins(*state, 5)), "Gone could not be read.");
  EXPECT_EQ(*session_plugins(*state, 5), R"(["b","a"])");
}

namespace {

// A world on the loopback server running the user's plugin P beside the one that ships.
class LiveRefresh : public PluginCommands {
 protected:
  static constexpr lib::SessionId sid = 1;
  static constexpr int rounds = 12;

  void SetUp() override {
    PluginCommands::SetUp();
    game::Script script{game::line("hello")};
    for (int i = 0; i < rounds; ++i) {
      script.push_back(game::Expect{"round " + std::to_string(i)});
      script.push_back(game::line("ping " + std::to_string(i)));
    }
    server = std::make_unique<game::GameServer>(script);
    write_p(R"("^ping")");
    write("q/plugin.json", R"({"id":"q","name":"Q","version":"1","rules":{"triggers":[)"
                           R"({"id":"q1","name":"q1","pattern":"^ping","action":{"kind":"send","command":"q"}}]}})");
    auto w = testing_worlds::world("Live", "127.0.0.1");
    w.port = server->port();
    trigger::Trigger own;
    own.id = own.name = "own";
    own.pattern = "^ping";
    own.action = trigger::Action::Send{"world"};
    w.triggers = {own};
    timer::Timer hourly;
    hourly.id = hourly.name = "hourly";
    hourly.interval_secs = 3600;
    hourly.command = "look";
    w.timers = {hourly};
    profiles::Wire from_p{"w1", "p", "out", profiles::WireTo{profiles::WireTo::Command{"wired"}}};
    profiles::Wire own_wire{"w2", "", "out", profiles::WireTo{profiles::WireTo::Command{"own wired"}}};
    profiles::Wire to_p{"w3", "", "out", profiles::WireTo{profiles::WireTo::Input{"p", "in"}}};
    w.wires = {from_p, own_wire, to_p};
    w.approved_plugins = {approval("p", digest_of("p"))};
    ASSERT_TRUE(profiles::save(w));
  }

  // P: two send triggers, a code trigger noting each ping, a code trigger whose job waits a second
  // on ping 1, any extra triggers, a timer, a pane, and a panel handler that answers what it gets.
  void write_p(const std::string& second_pattern, const std::string& extra_triggers = "") {
    write("p/plugin.lua", "Panel.on(function(m) Panel.send({got = m}) end)");
    write("p/plugin.json",
          R"({"id":"p","name":"P","version":"1","lua":"plugin.lua","outputs":[{"id":"out"}],"inputs":[{"id":"in"}],)"
          R"("rules":{"triggers":[)"
          R"({"id":"t1","name":"t1","pattern":"^ping","action":{"kind":"send","command":"p-one"}},)"
          R"({"id":"t2","name":"t2","pattern":)" + second_pattern + R"(,"action":{"kind":"send","command":"p-two"}},)"
          R"j({"id":"t3","name":"t3","pattern":"^ping (\\d+)$","action":{"kind":"code","source":"Note('p noted ' .. matches[1])"}},)j"
          R"({"id":"t4","name":"t4","pattern":"^ping 1$","delay_min":1,"delay_max":1,)"
          R"j("action":{"kind":"code","source":"Note('late job')"}})j" + extra_triggers + "]," +
          R"("timers":[{"id":"tick","name":"tick","interval_secs":3600,"command":"tick"}],)"
          R"("panes":[{"id":"chat","name":"chat"}]}})");
  }

  // Timers hold senders, so a session left connected would keep its channel open at quitting.
  void TearDown() override {
    for (lib::SessionId id : {sid, lib::SessionId{2}}) (void)lib::commands::disconnect(*state, id);
    PluginCommands::TearDown();
  }

  void change_world(const std::function<void(profiles::Profile&)>& change) {
    ASSERT_TRUE(profiles::update("Live", [&](profiles::Profile& w) {
      change(w);
      return profiles::Changed::yes;
    }));
  }

  void connect() {
    events = std::make_unique<loop_test::Events>();
    const auto before = server->connections();
    ASSERT_TRUE(lib::commands::connect_profile(*state, sid, "Live", false, events->channel()));
    ASSERT_TRUE(server->wait_for_connections(before + 1));
    connection = before;
    round = 0;
    ASSERT_TRUE(events->wait_for("hello")) << events->joined();
  }

  // Pings once and answers what the session's triggers sent for it.
  std::vector<std::string> ping() {
    const std::string n = std::to_string(round++);
    EXPECT_TRUE(lib::commands::send(*state, sid, "round " + n));
    EXPECT_TRUE(events->wait_for("ping " + n)) << events->joined();
    // The triggers' commands are written before the line reaches the page, so they precede this.
    EXPECT_TRUE(lib::commands::send(*state, sid, "mark " + n));
    EXPECT_TRUE(server->wait_for_line(connection, "mark " + n));
    const auto lines = server->record(connection).lines;
    auto from = std::find(lines.begin(), lines.end(), "round " + n);
    auto to = std::find(lines.begin(), lines.end(), "mark " + n);
    if (from == lines.end() || to < from) return {"?"};
    return {from + 1, to};
  }

  std::vector<std::string> wire_ids() {
    std::vector<std::string> out;
    for (const auto& w : *lib::session(*state, sid)->wires->lock()) out.push_back(w.id);
    return out;
  }
  std::size_t timer_tasks() { return lib::session(*state, sid)->timers.lock()->size(); }

  std::unique_ptr<game::GameServer> server;
  std::shared_ptr<lib::ConnState> state = std::make_shared<lib::ConnState>();
  std::unique_ptr<loop_test::Events> events;
  std::size_t connection = 0;
  int round = 0;
  const std::vector<std::string> all_replies{"world", "p-one", "p-two"};
};

}  // namespace

TEST_F(LiveRefresh, ARefreshOnlyEverDropsPlugins) {
  connect();
  EXPECT_EQ(*session_plugins(*state, sid), R"(["diagnostics","p"])");
  EXPECT_EQ(ping(), all_replies);
  EXPECT_EQ(wire_ids(), (std::vector<std::string>{"w1", "w2", "w3"}));
  EXPECT_EQ(timer_tasks(), 2u);

  struct Row {
    const char* change;
    std::function<void()> apply;
    std::string booted;
    std::vector<std::string> replies;
  };
  const Row rows[] = {
      {"switch one trigger off",
       [&] { change_world([](auto& w) { w.plugin_overrides = {profiles::PluginOverride{"p", {"t2"}, {}, {}}}; }); },
       R"(["diagnostics","p"])", {"world", "p-one"}},
      {"approve a new plugin: not before a reconnect",
       [&] { change_world([&](auto& w) { w.approved_plugins.push_back(approval("q", digest_of("q"))); }); },
       R"(["diagnostics","p"])", {"world", "p-one"}},
      {"the Plugins folder cannot be made: the error, and nothing changes", [&] { block_plugins_folder(); },
       R"(["diagnostics","p"])", {"world", "p-one"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    row.apply();
    const auto refreshed = refresh_plugins(*state, sid);
    if (std::string(row.change).find("cannot be made") != std::string::npos) {
      EXPECT_EQ(error_of(refreshed), plugins_folder_error());
      unblock_plugins_folder();
    } else {
      EXPECT_TRUE(refreshed) << error_of(refreshed);
    }
    EXPECT_EQ(*session_plugins(*state, sid), row.booted);
    EXPECT_EQ(ping(), row.replies);
  }

  // The approved plugin runs from the next connection on.
  connect();
  EXPECT_EQ(*session_plugins(*state, sid), R"(["diagnostics","p","q"])");
  EXPECT_EQ(ping(), (std::vector<std::string>{"world", "p-one", "q"}));

  // P changed on disk and approved again: it started from other contents, so it drops out.
  write_p(R"("^pong")");
  change_world([&](auto& w) { w.approved_plugins[0] = approval("p", digest_of("p")); });
  ASSERT_TRUE(refresh_plugins(*state, sid));
  EXPECT_EQ(*session_plugins(*state, sid), R"(["diagnostics","q"])");
  EXPECT_EQ(ping(), (std::vector<std::string>{"world", "q"}));
  EXPECT_EQ(wire_ids(), (std::vector<std::string>{"w2"}));
  EXPECT_EQ(timer_tasks(), 1u);
}

TEST_F(LiveRefresh, RevokingARunningPluginTakesItsRulesTimersWiresAndPanel) {
  // Ping 1 also makes P and the world each send a line a second later.
  write_p(R"("^ping")", R"(,{"id":"t5","name":"t5","pattern":"^ping 1$","delay_min":1,"delay_max":1,)"
                        R"("action":{"kind":"send","command":"p later"}})");
  change_world([&](auto& w) {
    w.approved_plugins = {approval("p", digest_of("p"))};
    trigger::Trigger later;
    later.id = later.name = "later";
    later.pattern = "^ping 1$";
    later.delay_min = later.delay_max = 1;
    later.action = trigger::Action::Send{"world later"};
    w.triggers.push_back(later);
  });
  connect();
  ASSERT_EQ(ping(), all_replies);
  ASSERT_TRUE(events->wait_for("p noted 0"));
  ASSERT_TRUE(plugin_message(*state, sid, "p", R"({"hi":1})"));
  ASSERT_TRUE(events->wait_for(R"({"kind":"panel","plugin":"p","body":"{\"got\":{\"hi\":1}}"})")) << events->joined();

  // Ping 1 queues P's delayed job and both delayed lines; the revoke comes before their second is up.
  ASSERT_EQ(ping(), all_replies);
  change_world([](auto& w) { w.approved_plugins.clear(); });
  ASSERT_TRUE(refresh_plugins(*state, sid));
  EXPECT_EQ(*session_plugins(*state, sid), R"(["diagnostics"])");
  auto replies = ping();
  std::erase(replies, "world later");  // due meanwhile on a slow machine
  EXPECT_EQ(replies, (std::vector<std::string>{"world"}));
  // Queued after the job's time, so the loop has taken the job off the channel before this.
  lib::DispatchList after;
  after.push_back({net::Outgoing{net::Outgoing::Raw{"after the job\r\n"}}, std::chrono::milliseconds(1500)});
  ASSERT_TRUE(lib::dispatch(state->runtime, *lib::session(*state, sid), std::move(after)));
  ASSERT_TRUE(server->wait_for_line(connection, "after the job"));
  // The world's own delayed line still goes; P's was due before the marker and never went.
  ASSERT_TRUE(server->wait_for_line(connection, "world later"));
  const auto sent = server->record(connection).lines;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "p later"), 0) << testing::PrintToString(sent);
  const auto seen = events->joined();
  EXPECT_EQ(seen.find("late job"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("p noted 2"), std::string::npos) << seen;
  EXPECT_EQ(wire_ids(), (std::vector<std::string>{"w2"}));
  EXPECT_EQ(timer_tasks(), 1u);
  EXPECT_TRUE(lib::session(*state, sid)->plugin_rules.lock()->triggers.empty());
  EXPECT_EQ(error_of(plugin_message(*state, sid, "p", "{}")), "That plugin is not running on this world.");
}

TEST_F(LiveRefresh, AChangeWhileDisconnectedStartsNoTimer) {
  connect();
  ASSERT_TRUE(lib::commands::disconnect(*state, sid));
  ASSERT_TRUE(events->wait_ended());
  ASSERT_EQ(timer_tasks(), 0u);
  change_world([](auto& w) { w.approved_plugins.clear(); });
  ASSERT_TRUE(refresh_plugins(*state, sid));
  EXPECT_EQ(timer_tasks(), 0u);
  EXPECT_EQ(*session_plugins(*state, sid), R"(["diagnostics"])");
  EXPECT_EQ(wire_ids(), (std::vector<std::string>{"w2"}));
}

TEST_F(LiveRefresh, ABareAddressChangesNothing) {
  loop_test::Events bare;
  ASSERT_TRUE(lib::commands::connect(*state, 2, "127.0.0.1", server->port(), bare.channel()));
  ASSERT_TRUE(bare.wait_for("hello"));
  EXPECT_EQ(*session_plugins(*state, 2), R"(["diagnostics"])");
  ASSERT_TRUE(refresh_plugins(*state, 2));
  EXPECT_EQ(*session_plugins(*state, 2), R"(["diagnostics"])");
}

TEST_F(PluginCommands, AThousandRefreshesDuringAFloodWithTimersRunningLoseNoLine) {
  constexpr std::size_t flood = 30'000;
  game::GameServer server({game::line("hello"), game::Expect{"go"}, game::Flood{flood, false}});
  write("p/plugin.json", R"({"id":"p","name":"P","version":"1","rules":{"triggers":[)"
                         R"({"id":"t","name":"t","pattern":"^Line \\d+000 ","action":{"kind":"send","command":"hit"}}],)"
                         R"("timers":[{"id":"tick","name":"tick","interval_secs":0.2,"command":"tick"}]}})");
  auto w = testing_worlds::world("Flood", "127.0.0.1");
  w.port = server.port();
  timer::Timer own;
  own.id = own.name = "own";
  own.interval_secs = 0.2;
  own.command = "own tick";
  w.timers = {own};
  w.approved_plugins = {approval("p", digest_of("p"))};
  ASSERT_TRUE(profiles::save(w));
  auto state = std::make_shared<lib::ConnState>();
  loop_test::Events events;
  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Flood", false, events.channel()));
  ASSERT_TRUE(events.wait_for("hello"));
  ASSERT_TRUE(lib::commands::send(*state, 1, "go"));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(refresh_plugins(*state, 1)) << i;
  EXPECT_EQ(*session_plugins(*state, 1), R"(["diagnostics","p"])");
  ASSERT_TRUE(events.wait_for("Line " + std::to_string(flood - 1) + " of the flood", 60s));

  // Every line once, in order; the plugin's trigger matched each of its 29 lines, whichever
  // list the loop held at the moment.
  std::size_t next = 0;
  for (const auto& event : events.all()) {
    // A line cut by a read shows as the pending line first; only finished lines count.
    const std::string e = event.substr(0, event.find(R"(,"pending":)"));
    for (std::size_t at = e.find("\"Line "); at != std::string::npos; at = e.find("\"Line ", at + 1)) {
      const std::size_t n = std::stoul(e.substr(at + 6));
      ASSERT_EQ(n, next) << "a line lost or repeated";
      ++next;
    }
  }
  EXPECT_EQ(next, flood);
  ASSERT_TRUE(lib::commands::send(*state, 1, "end"));
  ASSERT_TRUE(server.wait_for_line(0, "end"));
  const auto lines = server.record(0).lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "hit"), 29);
  (void)lib::commands::disconnect(*state, 1);
}
