#pragma once
// The native dialogs the page opens through the bridge. Each answers once through its callback,
// on the main thread, also when the user closes the dialog without choosing.

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "shell/call_args.hpp"

namespace shell {

// Answers "Ok" or "Cancel"; closing the box counts as "Cancel".
void show_message(GtkWindow* parent, const MessageRequest& request,
                  std::function<void(std::string answer)> done);

enum class FileMode { open, save };

// Answers the chosen path, or none when the user cancels.
void choose_file(GtkWindow* parent, FileMode mode, const FileRequest& request,
                 std::function<void(std::optional<std::string> path)> done);

}  // namespace shell
