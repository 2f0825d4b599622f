#pragma once
// The program's start: the desktop shell with the set-up hook, one ConnState, and every command
// of the page handed to the dispatcher.

namespace lib {

// Reads only "--automation" from the command line (the end-to-end tests drive the window with
// it) and ignores everything else. Returns 0 after the window closes, 101 when the shell cannot
// be built or run. While another Brask runs on the same data folder: 0 once that one has raised
// its window, 1 after saying "Brask is already running.".
int run(int argc, char** argv);

}  // namespace lib
