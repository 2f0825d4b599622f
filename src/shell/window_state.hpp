#pragma once
// The windows' size, position and state, kept between runs outside the data folder so that a
// data folder copied to another machine does not carry a screen layout with it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace shell {

struct WindowState {
  int width = 1000;
  int height = 700;
  std::optional<int> x;  // absent until the window has been placed once
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;
  bool operator==(const WindowState&) const = default;
};

// Window label ("main") to its state.
using WindowStates = std::map<std::string, WindowState>;

// Reads the file's text. Anything unreadable is skipped: a bad entry keeps its defaults and a
// bad file gives no entries, so a damaged file never stops the window from opening.
WindowStates parse_window_states(std::string_view text);

// Two-space pretty JSON, keys in a fixed order.
std::string format_window_states(const WindowStates& states);

// $XDG_CONFIG_HOME/brask/window-state.json, else $HOME/.config/brask/window-state.json; none
// when neither variable is set.
std::optional<std::filesystem::path> window_state_path();

WindowStates load_window_states(const std::filesystem::path& file);

// Writes beside the target and renames over it, so a crash mid-write leaves the old file whole.
base::Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

// Smallest size a restored window is given, so a saved 0 x 0 cannot make it vanish.
constexpr int min_restored_size = 100;

}  // namespace shell
