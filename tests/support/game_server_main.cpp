// brask-game-server SCRIPT: serves the scripted game on 127.0.0.1 for end-to-end tests. Prints
// the port on the first line of standard output, then one JSON object per line for what happens
// ({"fingerprint": ...} first for TLS, then {"connection": N, "opened"|"line"|"closed"|"failure"|
// "finished": ...}, "finished" once the connection's last step has run). Runs until standard input closes.

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "support/game_server.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brask-game-server SCRIPT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "brask-game-server: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto read = testing_game::read_script(text.str());
  if (auto* fault = std::get_if<std::string>(&read)) {
    std::cerr << "brask-game-server: " << argv[1] << ": " << *fault << "\n";
    return 1;
  }
  auto options = std::get<testing_game::Options>(std::move(read));
  std::mutex out;
  options.on_event = [&out](const testing_game::Event& e) {
    if (e.kind == testing_game::Event::sending) return;
    static const char* names[] = {"opened", "line", "closed", "failure", "sending", "finished"};
    nlohmann::json j = {{"connection", e.connection}};
    j[names[e.kind]] = e.kind == testing_game::Event::line || e.kind == testing_game::Event::failure
                           ? nlohmann::json(e.text)
                           : nlohmann::json(true);
    std::lock_guard lock(out);
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  };
  testing_game::GameServer server(std::move(options));
  {
    std::lock_guard lock(out);
    std::cout << server.port() << std::endl;
    if (!server.leaf_der().empty())
      std::cout << nlohmann::json{{"fingerprint", server.leaf_fingerprint()}}.dump() << std::endl;
  }
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
