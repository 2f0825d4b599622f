// A world's macros, timers and variables in a real connection to the loopback game server, and
// what the connection writes back into the world file. Every check waits, bounded, for the
// server's record or the file; timing itself is tested under the manual clock elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "datadir/paths.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_session.hpp"
#include "lib/dispatch.hpp"
#include "lib/eventually.hpp"
#include "lib/lifecycle.hpp"
#include "lib/state.hpp"
#include "net/loop_fixture.hpp"
#include "profiles/store.hpp"
#include "profiles/world_fixture.hpp"
#include "support/game_server.hpp"

namespace vars {
// Failures then show the names and values.
inline void PrintTo(const Variable& v, std::ostream* os) { *os << v.name << "=" << v.value; }
}  // namespace vars

namespace {

using namespace std::chrono_literals;
namespace game = testing_game;
using loop_test::Events;
using testing_support::eventually;

timer::Timer every(std::string id, std::string command) {
  timer::Timer t;
  t.id = std::move(id);
  t.name = "timer " + t.id;
  t.interval_secs = 0.2;
  t.command = std::move(command);
  return t;
}

std::vector<vars::Variable> stored_variables(const std::string& name) {
  auto world = profiles::get(name);
  return world ? world->variables : std::vector<vars::Variable>{};
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class AutomationLoopback : public testing_worlds::WorldHome {
 protected:
  // A world on this machine's game server, saved.
  profiles::Profile saved_world(const std::string& name, const game::GameServer& server,
                                std::vector<vars::Variable> variables = {}) {
    auto world = testing_worlds::world(name, "127.0.0.1");
    world.port = server.port();
    world.variables = std::move(variables);
    EXPECT_TRUE(profiles::save(world));
    return world;
  }

  std::shared_ptr<lib::ConnState> state = std::make_shared<lib::ConnState>();
};

}  // namespace

TEST_F(AutomationLoopback, AWorldsMacroTimersAndVariablesReachTheGameAndItsFile) {
  // A greeting, so the silent-server TLS probe never opens a second connection.
  game::GameServer server({game::line("Welcome")});
  auto world = saved_world("Cave", server, {{"hp", "10"}});
  macros::Macro kick;
  kick.id = "m1";
  kick.name = "kick";
  kick.key = "Ctrl+KeyK";
  kick.action = trigger::Action::Send{"kick rat"};
  world.macros = {kick};
  auto once = every("once", "say once");
  once.one_shot = true;
  world.timers = {every("tick", "look"), once};
  ASSERT_TRUE(profiles::save(world));

  Events events;
  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Cave", false, events.channel()));
  ASSERT_TRUE(events.wait_for("Welcome")) << events.joined();
  EXPECT_EQ(*lib::commands::get_vars(*state, 1), R"([{"name":"hp","value":"10"}])");

  EXPECT_EQ(*lib::commands::fire_macro(*state, 1, "Ctrl+KeyK"), "true");
  EXPECT_TRUE(server.wait_for_line(0, "kick rat"));
  EXPECT_TRUE(server.wait_for_line(0, "say once"));
  // The interval timer goes on after the one-shot has retired.
  EXPECT_TRUE(eventually([&] { return count(server.record(0).lines, "look") >= 3; }));
  EXPECT_TRUE(eventually([&] {
    auto stored = profiles::get("Cave");
    return stored && stored->timers.size() == 2 && !stored->timers[1].enabled;
  }));
  auto stored = profiles::get("Cave");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->timers[1].id, "once");
  EXPECT_TRUE(stored->timers[0].enabled);
  EXPECT_EQ(stored->macros, world.macros);

  // Saved by the loop's end, well inside the two seconds of its next tick.
  ASSERT_TRUE(lib::commands::set_vars(*state, 1, {{"mp", "7"}, {"hp", "3"}}));
  ASSERT_TRUE(lib::commands::disconnect(*state, 1));
  ASSERT_TRUE(events.wait_ended());
  EXPECT_EQ(stored_variables("Cave"), (std::vector<vars::Variable>{{"hp", "3"}, {"mp", "7"}}));
  ASSERT_TRUE(server.wait_for_client_close(0));
  EXPECT_EQ(count(server.record(0).lines, "say once"), 1u);
  EXPECT_EQ(count(server.record(0).lines, "kick rat"), 1u);
}

// A delayed send keeps the replaced connection up after the tab connected to another world; its
// tick and its last flush must not write its variables back.
TEST_F(AutomationLoopback, OnlyTheConnectionInTheSlotSavesItsVariables) {
  state->connection_limits->loop.save_every = 50ms;
  game::GameServer old_server({game::line("old"), game::Expect{"late"}});
  game::GameServer new_server({game::line("new")});
  saved_world("Old", old_server, {{"hp", "10"}});
  saved_world("New", new_server);
  Events old_events, new_events;
  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Old", false, old_events.channel()));
  ASSERT_TRUE(old_events.wait_for("old"));
  auto session = lib::session(*state, 1);
  const auto old_vars = session->vars;
  lib::DispatchList list;
  list.push_back({net::Outgoing{net::Outgoing::Raw{"late\r\n"}}, 500ms});
  ASSERT_TRUE(lib::dispatch(state->runtime, *session, std::move(list)));

  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "New", false, new_events.channel()));
  {
    auto vars = old_vars->lock();
    ASSERT_TRUE(vars->set("hp", "1"));
  }
  ASSERT_TRUE(old_server.wait_for_line(0, "late"));
  ASSERT_TRUE(old_events.wait_ended());
  EXPECT_EQ(stored_variables("Old"), (std::vector<vars::Variable>{{"hp", "10"}}));
  EXPECT_TRUE(stored_variables("New").empty());

  // The connection in the slot still saves, on its tick and after a disconnect.
  ASSERT_TRUE(new_events.wait_for("new"));
  ASSERT_TRUE(lib::commands::set_vars(*state, 1, {{"mp", "5"}}));
  EXPECT_TRUE(eventually([] { return stored_variables("New") == std::vector<vars::Variable>{{"mp", "5"}}; }));
  ASSERT_TRUE(lib::commands::set_vars(*state, 1, {{"mp", "4"}}));
  ASSERT_TRUE(lib::commands::disconnect(*state, 1));
  ASSERT_TRUE(new_events.wait_ended());
  EXPECT_EQ(stored_variables("New"), (std::vector<vars::Variable>{{"mp", "4"}}));
  EXPECT_EQ(stored_variables("Old"), (std::vector<vars::Variable>{{"hp", "10"}}));
}

TEST_F(AutomationLoopback, AWorldGoneMeanwhileTakesNothingSilentlyAndAFailedSaveWarns) {
  game::GameServer server({game::line("Welcome")});
  saved_world("Gone", server);
  saved_world("Stuck", server);
  const auto file_of = [&](const std::string& name) { return profiles_dir() / (datadir::slug(name) + ".json"); };
  struct Row {
    const char* world;
    std::function<void()> break_it;
    bool file_after;
    bool warned;
  } rows[] = {
      {"Gone", [&] { std::filesystem::remove(file_of("Gone")); }, false, false},
      // A folder where the save writes its temporary file: the save fails, the old file stays.
      {"Stuck", [&] { std::filesystem::create_directories(profiles_dir() / (datadir::slug("Stuck") + ".json.tmp") / "x"); },
       true, true},
  };
  for (const auto& row : rows) {
    Events events;
    ASSERT_TRUE(lib::commands::connect_profile(*state, 1, row.world, false, events.channel()));
    ASSERT_TRUE(events.wait_for("Welcome")) << row.world;
    row.break_it();
    ASSERT_TRUE(lib::commands::set_vars(*state, 1, {{"hp", "1"}}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(lib::commands::disconnect(*state, 1));
    const bool ended = events.wait_ended();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << row.world;
    EXPECT_EQ(std::filesystem::exists(file_of(row.world)), row.file_after) << row.world;
    EXPECT_EQ(log.find("could not save variables") != std::string::npos, row.warned) << row.world << "\n" << log;
    if (row.warned) {
      EXPECT_NE(log.find("error="), std::string::npos) << log;
    }
    if (row.file_after) {
      EXPECT_TRUE(stored_variables(row.world).empty()) << row.world;
    }
  }
}

namespace {

// The documents folder on a tmpfs of its own, so a test can fill it; unmounted however the test ends.
struct SmallDisk {
  std::filesystem::path folder;
  bool mounted = false;
  explicit SmallDisk(std::filesystem::path where) : folder(std::move(where)) {
    std::filesystem::create_directories(folder);
    mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }
  // Writes until the disk takes no more.
  void fill() {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void free_up() { std::filesystem::remove(folder / "filler"); }
};

}  // namespace

// A full disk while a trigger or the page sets a variable: the value is saved on the first tick after
// space returns, and by the session's end when that comes first; the player is told once.
TEST_F(AutomationLoopback, AVariableSetWhileTheDiskIsFullIsSavedOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts a small tmpfs as the documents folder: needs root";
  SmallDisk disk(home() / "Documents");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  state->connection_limits->loop.save_every = 100ms;
  game::GameServer server({game::line("Welcome"), game::Expect{"never sent", 600000ms}});
  saved_world("Live", server, {{"mood", "calm"}});
  const std::string note = "Could not save the variables of Live: No space left on device. Brask will try again.";
  const auto mood = [] {
    const auto stored = stored_variables("Live");
    return stored.empty() ? std::string() : stored.front().value;
  };
  const auto notes = [&](Events& events) {
    std::size_t n = 0;
    for (const auto& e : events.all()) n += e.find(note) != std::string::npos;
    return n;
  };
  struct Row {
    const char* label;
    bool disconnect_first;  // the session ends right after space returns, before its next tick
  } rows[] = {{"the next tick saves it", false}, {"the session's end saves it", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Events events;
    ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Live", false, events.channel()));
    ASSERT_TRUE(events.wait_for("Welcome")) << events.joined();
    disk.fill();
    const std::string value = row.disconnect_first ? "sad" : "angry";
    ASSERT_TRUE(lib::commands::set_vars(*state, 1, {{"mood", value}}));
    ASSERT_TRUE(events.wait_for(note)) << events.joined();
    // Several failed ticks later, still the one note.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(notes(events), 1u);
    EXPECT_NE(mood(), value);
    disk.free_up();
    if (row.disconnect_first) {
      ASSERT_TRUE(lib::commands::disconnect(*state, 1));
      ASSERT_TRUE(events.wait_ended());
      EXPECT_EQ(mood(), value);
    } else {
      EXPECT_TRUE(eventually([&] { return mood() == value; }));
      ASSERT_TRUE(lib::commands::disconnect(*state, 1));
      ASSERT_TRUE(events.wait_ended());
    }
    EXPECT_EQ(notes(events), 1u);
  }
}

// A game that agrees ISO-8859-1 by telnet CHARSET after the timers have started: from then on their
// lines reach it in that set, as typed lines do, and never in the UTF-8 of the connection's start.
TEST_F(AutomationLoopback, TimersSpeakTheCharacterSetTheGameAgreed) {
  const std::string accepted = "\xFF\xFA\x2A\x02ISO-8859-1\xFF\xF0";
  game::GameServer server({game::line("Welcome"), game::will(game::telnet::CHARSET),
                           game::CharsetRequest{{"ISO-8859-1"}}, game::ExpectRaw{accepted}, game::line("Agreed")});
  auto world = saved_world("Paris", server);
  world.timers = {every("tick", "say caf\xC3\xA9")};
  ASSERT_TRUE(profiles::save(world));

  Events events;
  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Paris", false, events.channel()));
  ASSERT_TRUE(events.wait_for("Agreed")) << events.joined();
  ASSERT_TRUE(lib::commands::send(*state, 1, "say caf\xC3\xA9 typed"));
  ASSERT_TRUE(server.wait_for_sent(0, "say caf\xE9 typed\r\n"));
  // Typed once the agreement was in force: what the channel holds after it was queued after it too.
  const auto after_agreement = [&] {
    const std::string raw = server.record(0).raw;
    return raw.substr(raw.find("typed\r\n"));
  };
  EXPECT_TRUE(eventually([&] {
    const std::string after = after_agreement();
    std::size_t fired = 0;
    for (auto at = after.find("say caf\xE9\r\n"); at != std::string::npos; at = after.find("say caf\xE9\r\n", at + 1)) ++fired;
    return fired >= 3;
  }));
  EXPECT_EQ(after_agreement().find("caf\xC3\xA9"), std::string::npos);
  ASSERT_TRUE(lib::commands::disconnect(*state, 1));
  ASSERT_TRUE(events.wait_ended());
}
