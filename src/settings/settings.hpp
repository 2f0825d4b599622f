#pragma once
// The application settings, kept in "settings.json" in the data folder. Reading never fails:
// a missing or bad file gives every default (one bad value is enough), and a bad file is left
// alone until the next save, which keeps it beside the new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/codec.hpp"
#include "settings/palette.hpp"

namespace settings {

inline constexpr std::string_view default_font_family =
    "ui-monospace, \"Cascadia Code\", \"Fira Code\", Menlo, Consolas, monospace";

inline std::string info_level() { return "info"; }

struct Settings {
  std::string language;
  std::string theme = "dark";
  bool keep_command = false;
  bool no_auto_dock = false;
  std::string font_family = std::string(default_font_family);
  std::uint32_t font_size = 14;
  std::uint32_t scrollback_lines = 10000;
  std::uint32_t stack_cap = 100;
  std::uint32_t speedwalk_cap = 300;
  Palette palette;
  bool bold_is_bright = true;
  std::string log_level = info_level();
  // New game lines spoken through the screen reader (the window's accessible name). Unset, the page
  // follows whether a reader is at work; once the player sets it, his choice holds.
  std::optional<bool> speak_lines;

  bool operator==(const Settings&) const = default;
};

// One JSON text holding the settings and nothing else but white space.
base::Result<Settings> from_text(std::string_view text);

// The stored settings, or the defaults. A leading byte-order mark is skipped.
Settings get();
// A settings file (a regular file: nothing else has bytes to keep) that is there but cannot be
// read: the reader's text, and the name the next save keeps it under ("settings.json.unreadable", or with ".1", ".2"... when that is taken).
struct Unreadable {
  std::string error;
  std::string kept_as;
};
std::optional<Unreadable> unreadable();
// Writes "settings.json" atomically; the failure texts are the data folder's and the writer's.
// A file there that cannot be read is first renamed to its kept name, never over an earlier one.
base::Status save(const Settings& settings);

// The settings' part of the save_settings command, after the caller has stored the caps: the
// level takes effect even when the save then fails.
base::Status apply_and_save(const Settings& settings);

// The page's current language: a code of 1 to 16 ASCII letters, digits or "-" replaces it; any
// other code is ignored. Empty until the page first reports one; never stored.
void set_ui_locale(std::string_view code);
std::string ui_locale();

}  // namespace settings

// An object in any key order (unknown keys skipped, absent keys defaulted; repeated keys, null,
// wrong types, negative, fractional or over-large numbers refused) or an array of the values in
// key order. Written with every key in this order, the palette nested.
template <>
struct json::Describe<settings::Settings> {
  using S = settings::Settings;
  static constexpr std::string_view expecting = "struct Settings";
  static constexpr auto fields = std::tuple{
      json::field("language", &S::language),
      json::field("theme", &S::theme),
      json::field("keep_command", &S::keep_command),
      json::field("no_auto_dock", &S::no_auto_dock),
      json::field("font_family", &S::font_family),
      json::field("font_size", &S::font_size),
      json::field("scrollback_lines", &S::scrollback_lines),
      json::field("stack_cap", &S::stack_cap),
      json::field("speedwalk_cap", &S::speedwalk_cap),
      json::field("palette", &S::palette),
      json::field("bold_is_bright", &S::bold_is_bright),
      json::field("log_level", &S::log_level),
      json::field("speak_lines", &S::speak_lines),
  };
};
