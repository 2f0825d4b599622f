#pragma once
// The installed plugins: the folders of a plugin root loaded one by one, sorted by name, with
// the folders that failed kept apart with their reason. Nothing is cached; every call reads
// the folders again.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "plugin/manifest.hpp"

namespace plugin {

struct Found {
  Manifest manifest;
  std::filesystem::path dir;  // the root joined with the folder's name
  bool bundled = false;       // comes with the application
  std::string entry_lua;      // the Lua entry text the digest and capabilities were made from
};

struct BrokenPlugin {
  std::string dir;  // the folder's name only, made valid UTF-8
  std::string why;
};

struct PluginList {
  std::vector<Found> plugins;
  std::vector<BrokenPlugin> broken;
};

// Loads every direct sub-folder of `root` that is a folder (not a link). Folders without a
// manifest are skipped; a second folder with an id already seen is broken. Never fails.
PluginList discover(const std::filesystem::path& root);

// The application's plugins (when it has a plugins folder), then the user's; the user's root is
// given as the data layer answered it, and its failure is the listing's.
base::Result<PluginList> all_plugins(const std::optional<std::filesystem::path>& bundled_root,
                                     const base::Result<std::filesystem::path>& user_root);

// The compact JSON answer of `list_plugins`.
std::string to_json(const PluginList& list);

// Files handed to the page are bounded like every other plugin file read.
inline constexpr std::size_t max_plugin_file_bytes = 2'097'152;

// The text of one file of the first listed plugin with that id.
base::Result<std::string> plugin_file(const PluginList& list, std::string_view id,
                                      std::string_view rel);

}  // namespace plugin
