// A process started while a world is connected (a new web process, the desktop's URL opener) must
// hold nothing of the program's: a copy of the game's socket would keep the connection alive after
// the program closed it, and a copy of a file would keep it open behind the program's back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "lib/commands_session.hpp"
#include "lib/lifecycle.hpp"
#include "lib/state.hpp"
#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "net/loop_fixture.hpp"
#include "profiles/store.hpp"
#include "support/game_server.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace game = testing_game;

// Each open descriptor of a process and what it refers to.
std::map<int, std::string> descriptors(const std::string& pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
    auto target = fs::read_symlink(entry.path(), ec);
    if (!ec) out[std::stoi(entry.path().filename().string())] = target.string();
  }
  return out;
}

// What a child started now holds, read while it runs.
std::map<int, std::string> held_by_a_child() {
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ) != 0) return {{-1, "spawn failed"}};
  // The descriptors are final once the child has run /bin/sleep.
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  std::error_code ec;
  for (int i = 0; i < 500 && fs::read_symlink(exe, ec).filename() != "sleep"; ++i) std::this_thread::sleep_for(10ms);
  // Until sleep itself sleeps, its own loader may still hold the libraries it opens.
  auto asleep = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
  };
  for (int i = 0; i < 500 && !asleep(); ++i) std::this_thread::sleep_for(10ms);
  auto held = descriptors(std::to_string(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return held;
}

// The local port of each TCP socket of this network namespace, by the inode its descriptors name.
std::map<std::string, unsigned> local_ports() {
  std::map<std::string, unsigned> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
      row >> slot >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      auto colon = local.rfind(':');
      if (colon != std::string::npos) out["socket:[" + inode + "]"] = std::stoul(local.substr(colon + 1), nullptr, 16);
    }
  }
  return out;
}

bool any_of(const std::map<int, std::string>& fds, const std::string& part) {
  for (const auto& [fd, target] : fds)
    if (target.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Descriptors, AChildStartedWhileAWorldIsConnectedHoldsNothingOfTheProgram) {
  testing_support::TempFolder home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), 1);
  // Whatever the test process got from its own parent is not the program's.
  const auto inherited = held_by_a_child();

  fs::create_directories(home.path() / "Logs");
  logs::init(home.path() / "Logs", "info");
  game::GameServer server({game::line("You feel hungry."), game::Expect{"never sent"}});
  profiles::Profile world;
  world.name = "Cave";
  world.host = "127.0.0.1";
  world.port = server.port();
  world.log_session = true;
  trigger::Trigger keep;
  keep.id = keep.name = "keep";
  keep.pattern = "hungry";
  keep.action = trigger::Action::Code{"local pantry = Db('pantry') pantry:exec('CREATE TABLE IF NOT EXISTS eaten(food TEXT)')"
                                      " pantry:exec('INSERT INTO eaten VALUES (?1)', {'bread'}) Echo('stored')"};
  world.triggers.push_back(keep);
  ASSERT_TRUE(profiles::save(world));
  auto state = std::make_shared<lib::ConnState>();
  state->connection_limits->scripts.time = 5s;
  loop_test::Events events;
  ASSERT_TRUE(lib::commands::connect_profile(*state, 1, "Cave", false, events.channel()));
  ASSERT_TRUE(events.wait_for(R"("text":"stored")")) << events.joined();

  // The program holds the game's socket, the transcript, the database and the log…
  const auto own = descriptors("self");
  EXPECT_TRUE(any_of(own, "socket:"));
  EXPECT_TRUE(any_of(own, "Cave.db") || any_of(own, "pantry.db")) << "no database open";
  EXPECT_TRUE(any_of(own, ".log"));
  // …and a child started now holds none of it.
  auto held = held_by_a_child();
  // The game server runs in this process too; its own sockets are not the program's.
  const auto ports = local_ports();
  auto the_servers = [&](const std::string& target) {
    auto port = ports.find(target);
    return port != ports.end() && port->second == server.port();
  };
  for (auto it = held.begin(); it != held.end();) {
    auto was = inherited.find(it->first);
    bool other = it->first <= 2 || (was != inherited.end() && was->second == it->second) || the_servers(it->second);
    it = other ? held.erase(it) : std::next(it);
  }
  EXPECT_EQ(held, (std::map<int, std::string>{}));

  ASSERT_TRUE(lib::commands::disconnect(*state, 1));
  ASSERT_TRUE(events.wait_ended());
}
