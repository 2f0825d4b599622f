/*
 * Turns the windows' saved geometry and flags into JSON text and back, and keeps that text in one
 * file. Loading gives whatever entries can be used, or an empty map, and reports no error. Saving
 * does report errors, and goes through a temporary file. The calls share no state: the caller
 * carries the map and the path between them.
 */
#include "shell/window_state.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/files.hpp"

namespace shell {
namespace {

using nlohmann::json;

// None for a missing key, for a value that is not an integer (800.0 counts as a float) and for one
// beyond 1,048,576 either way.
std::optional<int> read_int(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Counted in logical pixels; anything beyond this is a damaged file, not a screen.
  constexpr long long limit = 1 << 20;
  // The parser stores numbers without a minus sign as unsigned, so these are bounded in that type
  // first: 18446744073709551615 read as signed would become -1 and pass the check below.
  if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(limit))
    return std::nullopt;
  long long v = it->get<long long>();
  if (v < -limit || v > limit) return std::nullopt;
  return static_cast<int>(v);
}

// Leaves `out` as it was, here the struct's default, when the key is missing or not a boolean.
void read_bool(const json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) out = it->get<bool>();
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // Text that fails to parse gives a discarded value, which is no object either, so both cases end
  // here.
  if (!root.is_object()) return states;
  for (const auto& [label, entry] : root.items()) {
    if (!entry.is_object()) continue;
    WindowState s;
    // Each side is judged alone: width 50 with height 600 keeps the default 1000 and takes the
    // 600.
    if (auto w = read_int(entry, "width"); w && *w >= min_restored_size) s.width = *w;
    if (auto h = read_int(entry, "height"); h && *h >= min_restored_size) s.height = *h;
    auto x = read_int(entry, "x");
    auto y = read_int(entry, "y");
    // A position is only meaningful whole.
    if (x && y) {
      s.x = x;
      s.y = y;
    }
    read_bool(entry, "maximized", s.maximized);
    read_bool(entry, "fullscreen", s.fullscreen);
    read_bool(entry, "visible", s.visible);
    read_bool(entry, "decorated", s.decorated);
    states[label] = s;
  }
  return states;
}

std::string format_window_states(const WindowStates& states) {
  // The plain json type would sort the keys; this one keeps them in the order they are added.
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, s] : states) {
    nlohmann::ordered_json entry;
    entry["width"] = s.width;
    entry["height"] = s.height;
    if (s.x && s.y) {
      entry["x"] = *s.x;
      entry["y"] = *s.y;
    }
    entry["maximized"] = s.maximized;
    entry["fullscreen"] = s.fullscreen;
    entry["visible"] = s.visible;
    entry["decorated"] = s.decorated;
    root[label] = std::move(entry);
  }
  return root.dump(2) + "\n";
}

std::optional<std::filesystem::path> window_state_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (config && config[0] == '/') return std::filesystem::path(config) / "brask" / "window-state.json";
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, since it would give a path relative to the working folder.
  if (home && home[0] != '\0') return std::filesystem::path(home) / ".config" / "brask" / "window-state.json";
  return std::nullopt;
}

WindowStates load_window_states(const std::filesystem::path& file) {
  // A window-state file is a few hundred bytes; a huge one is not ours.
  constexpr std::size_t max_bytes = 1 << 20;
  auto text = base::read_bounded(file, max_bytes);
  if (!text) return {};
  return parse_window_states(*text);
}

base::Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return base::err("cannot create " + file.parent_path().string() + ": " + ec.message());
  std::string text = format_window_states(states);
  // In the target's own folder, so that the rename stays within one file system and replaces the
  // old file in one step.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wbe");  // e: close-on-exec
  if (!out) return base::err("cannot write " + tmp.string() + ": " + std::strerror(errno));
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The flush stands first so that it runs even after a short write. A small text may sit in the
  // buffer until now, so a full disk can show up only here.
  written = (std::fflush(out) == 0) && written;
  // Kept because fclose and remove may change errno before the message is built.
  int saved_errno = errno;
  std::fclose(out);
  if (!written) {
    std::filesystem::remove(tmp, ec);
    return base::err("cannot write " + tmp.string() + ": " + std::strerror(saved_errno));
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return base::err("cannot replace " + file.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace shell
