#pragma once
// A plugin's translated strings: "locales/{lang}.json" files read into one table per language.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "plugin/error.hpp"

namespace plugin {

// Language code to (message key to text); both ordered by key, byte by byte.
using Messages = std::map<std::string, std::map<std::string, std::string>>;

// Translations come from whoever wrote the plugin: their number and sizes are bounded.
inline constexpr std::size_t max_languages = 32;
inline constexpr std::size_t max_locale_file_bytes = 65'536;
inline constexpr std::size_t max_locale_strings = 400;
inline constexpr std::size_t max_locale_key_bytes = 160;
inline constexpr std::size_t max_locale_text_bytes = 1'024;

// en, pt-BR, zh-Hant, sr-Latn-RS: a two-letter lower-case head, then parts of 2 to 8 letters or
// digits.
bool is_language_code(std::string_view code);

// Drops C0 controls but tab and line feed, and DEL and the C1 controls, so that a plugin's
// strings cannot steer the terminal or the page.
std::string clean_msg(std::string_view text);

// Parses one locale file's text: a JSON object of strings (a repeated key keeps its last value),
// checked against the per-file limits. Errors are the texts after "that plugin's manifest is not
// valid: ".
base::Result<std::map<std::string, std::string>, PluginError> parse_locale(std::string_view lang,
                                                                           std::string_view text);

// Reads the "locales" folder of a plugin folder; no such folder means no translations.
base::Result<Messages, PluginError> read_locales(const std::filesystem::path& plugin_folder);

}  // namespace plugin
