#pragma once
// Loading one plugin folder into a checked manifest. Folders are shared between users, so the
// loader trusts nothing in them: sizes and counts are bounded, named files must stay inside the
// folder, links are neither followed nor counted by the walk, and panels may not carry scripts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "plugin/error.hpp"
#include "plugin/manifest.hpp"

namespace plugin {

inline constexpr std::size_t max_manifest_bytes = 262'144;
inline constexpr std::size_t max_folder_files = 200;
inline constexpr std::uint64_t max_folder_bytes = 8'388'608;
inline constexpr std::size_t max_id_bytes = 64;
inline constexpr std::size_t max_text_bytes = 200;  // name, version, author, titles, labels
inline constexpr std::size_t max_description_bytes = 2'000;
inline constexpr std::size_t max_list_items = 500;

// A loaded plugin and the text of its Lua entry file as read for its digest and capabilities.
// What boots is this text, never a second read: a file swapped in between would run unapproved.
struct Loaded {
  Manifest manifest;
  std::string entry_lua;
};

// The manifest with its capabilities, digest and messages computed, or why it cannot load.
base::Result<Loaded, PluginError> load_plugin(const std::filesystem::path& folder);
base::Result<Manifest, PluginError> load(const std::filesystem::path& folder);

// The checks on a manifest's values; the first failure as PluginError::invalid.
base::Result<void, PluginError> validate(const Manifest& manifest);

// The text of the plugin's Lua entry file; empty when it names none, or the file is missing,
// outside the folder, unreadable or not UTF-8.
std::string read_entry(const std::filesystem::path& folder, const Manifest& manifest);

// The plugin's Lua text: its entry file (empty when missing or unreadable), then each rule
// source after a line feed.
std::string read_lua(const std::filesystem::path& folder, const Manifest& manifest);

// Joins an entry text and the rules' sources the way read_lua does.
std::string lua_with_rule_code(std::string entry, const Rules& rules);

// a-z, 0-9 and "-", 1 to 64 bytes.
bool is_plugin_id(std::string_view id);

}  // namespace plugin
