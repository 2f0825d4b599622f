#include "settings/settings.hpp"

#include <mutex>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "datadir/paths.hpp"
#include "logs/log.hpp"

namespace settings {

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

Settings get() {
  auto root = datadir::ensure_dirs();
  if (!root) return {};
  auto bytes = base::read_bounded(*root / file_name, max_file_bytes);
  if (!bytes || !base::utf8::valid(*bytes)) return {};
  auto settings = from_text(*bytes);
  return settings ? std::move(*settings) : Settings{};
}

base::Status save(const Settings& settings) {
  auto root = datadir::ensure_dirs();
  if (!root) return base::err(root.take_error());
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
