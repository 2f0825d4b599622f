#include "settings/settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "datadir/paths.hpp"
#include "logs/log.hpp"

namespace settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view file_name = "settings.json";
// The settings are a palette and a few short texts; a file this large is not ours.
constexpr std::size_t max_file_bytes = 1 << 20;

// The page's language. A plain mutex: a holder only copies a string, and a failure there must
// not turn every later read into a panic.
std::mutex& locale_mutex() {
  static std::mutex m;
  return m;
}
std::string& locale_code() {
  static std::string code;
  return code;
}

bool locale_code_valid(std::string_view code) {
  if (code.empty() || code.size() > 16) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

base::Result<Settings> from_text(std::string_view text) { return json::from_text<Settings>(text); }

// The stored settings, or why the file there cannot be read; a missing file reads as the defaults.
base::Result<Settings> read(const fs::path& file) {
  auto bytes = base::read_bounded(file, max_file_bytes);
  if (!bytes) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return Settings{};
    if (bytes.error() == base::too_large_text) return base::err("it is larger than 1 MiB");
    return base::err(bytes.take_error());
  }
  // Editors on some systems begin the file with a byte-order mark; nothing in the format needs it.
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!base::utf8::valid(text)) return base::err("it is not UTF-8 text");
  return from_text(text);
}

// The first of settings.json.unreadable, .unreadable.1, .unreadable.2, ... that is free.
std::string free_keep_name(const fs::path& root) {
  std::string name = std::string(file_name) + ".unreadable";
  std::error_code ec;
  for (int n = 1; fs::exists(fs::symlink_status(root / name, ec)); ++n)
    name = std::string(file_name) + ".unreadable." + std::to_string(n);
  return name;
}

// Only a file has bytes to lose; a folder in its place fails the save as before, and a link
// would keep its target anyway.
bool is_file(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(file, ec));
}

// Moves a settings file that cannot be read out of the way of a save, never over an earlier one.
base::Status keep_unreadable(const fs::path& root) {
  const fs::path file = root / file_name;
  if (!is_file(file) || read(file)) return {};
  for (;;) {
    const std::string name = free_keep_name(root);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, (root / name).c_str(), RENAME_NOREPLACE) == 0) {
      logs::warn("brask::settings", "kept an unreadable settings file", {logs::display("file", name)});
      return {};
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return {};
    return base::err("could not keep " + base::utf8::lossy(file.string()) + " as " + name + ": " +
                     std::error_code(errno, std::system_category()).message());
  }
}

Settings get() {
  auto root = datadir::ensure_dirs();
  if (!root) return {};
  auto settings = read(*root / file_name);
  return settings ? std::move(*settings) : Settings{};
}

std::optional<Unreadable> unreadable() {
  auto root = datadir::ensure_dirs();
  if (!root) return std::nullopt;
  const fs::path file = *root / file_name;
  if (!is_file(file)) return std::nullopt;
  auto settings = read(file);
  if (settings) return std::nullopt;
  return Unreadable{settings.take_error(), free_keep_name(*root)};
}

base::Status save(const Settings& settings) {
  auto root = datadir::ensure_dirs();
  if (!root) return base::err(root.take_error());
  // A hand-tuned file that does not read is the player's; the save must not destroy it.
  if (auto kept = keep_unreadable(*root); !kept) return kept;
  return datadir::write_atomic(*root / file_name, json::to_pretty(settings));
}

base::Status apply_and_save(const Settings& settings) {
  logs::set_level(settings.log_level);
  return save(settings);
}

void set_ui_locale(std::string_view code) {
  if (!locale_code_valid(code)) return;
  try {
    std::lock_guard lock(locale_mutex());
    locale_code() = std::string(code);
  } catch (...) {
    // A code that cannot be stored is ignored, as an invalid one is.
  }
}

std::string ui_locale() {
  try {
    std::lock_guard lock(locale_mutex());
    return locale_code();
  } catch (...) {
    return {};
  }
}

}  // namespace settings
