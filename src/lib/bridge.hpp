#pragma once
// The command dispatcher: the one handler the desktop shell calls for every command of the page.
// It matches the name, reads the arguments in table order, runs the command (on the calling
// thread, or as a task on the shared runtime for the two that wait on the network) and answers
// the call exactly once. It keeps nothing between calls.

#include <memory>
#include <string>

#include "lib/state.hpp"
#include "shell/shell.hpp"

namespace lib {

// The answer to a call whose command panicked; the details go to the log.
inline constexpr const char* command_panicked = "Something went wrong inside Brask; the log has the details.";

struct Command;

void handle_command(const std::shared_ptr<ConnState>& state, shell::Call call);

// Runs one known command, where its entry says, and answers the call exactly once.
void run_command(const Command& command, const std::shared_ptr<ConnState>& state, shell::Call call);

}  // namespace lib
