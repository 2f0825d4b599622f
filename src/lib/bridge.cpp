#include "lib/bridge.hpp"

#include <exception>

#include "lib/command.hpp"
#include "logs/log.hpp"

namespace lib {

namespace {

void run_and_answer(const Command& command, ConnState& state, const shell::Call& call) {
  const ArgContext context{command.name, &call.channel};
  try {
    command.call(state, call.args_json, context, Later(call.reply));
  } catch (const std::exception& e) {
    logs::report_panic("command " + std::string(command.name), e.what());
    call.reply.fail(command_panicked);
  } catch (...) {
    logs::report_panic("command " + std::string(command.name), "unknown exception");
    call.reply.fail(command_panicked);
  }
}

}  // namespace

void handle_command(const std::shared_ptr<ConnState>& state, shell::Call call) {
  const Command* command = find_command(call.name);
  if (!command) {
    call.reply.fail("Command " + call.name + " not found");
    return;
  }
  run_command(*command, state, std::move(call));
}

void run_command(const Command& command, const std::shared_ptr<ConnState>& state, shell::Call call) {
  if (command.runs == Runs::main) {
    run_and_answer(command, *state, call);
    return;
  }
  // The runtime is destroyed first of the state's parts and waits for its tasks, so the state
  // outlives every task that refers to it.
  ConnState& shared = *state;
  state->runtime.spawn("command " + std::string(command.name),
                       [&command, &shared, call = std::move(call)] { run_and_answer(command, shared, call); });
}

}  // namespace lib
