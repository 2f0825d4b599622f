#pragma once
// Writing plugins the user makes: the packager's new plugin from a world's items, and the
// editor's changes to an installed one. Only the user's Plugins folder is ever written.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/codec.hpp"
#include "plugin/error.hpp"
#include "plugin/manifest.hpp"

namespace plugin {

// The panel's contents (not file names).
struct PanelSource {
  std::string title;
  std::string html;
  std::string css;
  std::string js;
};

struct PackSpec {
  std::string name;
  std::string author;
  std::string description;
  std::string version;  // empty: made from the digest
  std::string lua;      // the entry file's text
  std::string mud;      // not empty: the plugin runs only for that game
  Rules rules;
  bool replace = false;  // may overwrite an installed plugin of the same id
};

struct EditSpec {
  std::string name;
  std::string author;
  std::string description;
  std::string version;
  std::string lua;
  PanelSource panel;
  Rules rules;
  bool generic = false;  // true drops the targets so the plugin runs for every game
};

// Each of the Lua text and the three panel texts; more fails.
inline constexpr std::size_t max_source_bytes = 2'097'152;
inline constexpr std::size_t max_sources_total = 8'388'608;

// The id made from a name: lower case, runs of anything but ASCII letters and digits as one "-",
// at most 64 characters; empty or reserved gives "p-" and the digest's first 8 digits.
std::string id_from_name(std::string_view name, std::string_view digest);

// Finishes the manifest (entry and panel file names, capabilities, digest, id, version), checks
// it and every size, and stores the folder named by its id inside `plugins_dir`.
base::Result<Manifest, PluginError> write(const std::filesystem::path& plugins_dir, Manifest manifest,
                                          std::string_view lua, const PanelSource* panel,
                                          bool replace);

base::Result<Manifest, PluginError> pack(const std::filesystem::path& plugins_dir,
                                         const PackSpec& spec);

// Rewrites the user's plugin `id`. A plugin that comes with the application under the same id
// (found in `bundled_dir`) is refused: the editor shows the bundled files for that id, and saving
// them would overwrite the user's plugin.
base::Result<Manifest, PluginError> update(const std::filesystem::path& plugins_dir,
                                           const std::optional<std::filesystem::path>& bundled_dir,
                                           std::string_view id, const EditSpec& spec);

}  // namespace plugin

template <>
struct json::Describe<plugin::PanelSource> {
  using P = plugin::PanelSource;
  static constexpr std::string_view expecting = "struct PanelSource";
  static constexpr auto fields = std::tuple{json::field("title", &P::title),
                                            json::field("html", &P::html),
                                            json::field("css", &P::css), json::field("js", &P::js)};
};

template <>
struct json::Describe<plugin::PackSpec> {
  using P = plugin::PackSpec;
  static constexpr std::string_view expecting = "struct PackSpec";
  static constexpr auto fields = std::tuple{
      json::required("name", &P::name),    json::field("author", &P::author),
      json::field("description", &P::description), json::field("version", &P::version),
      json::field("lua", &P::lua),         json::field("mud", &P::mud),
      json::field("rules", &P::rules),     json::field("replace", &P::replace)};
};

template <>
struct json::Describe<plugin::EditSpec> {
  using E = plugin::EditSpec;
  static constexpr std::string_view expecting = "struct EditSpec";
  static constexpr auto fields = std::tuple{
      json::required("name", &E::name),    json::field("author", &E::author),
      json::field("description", &E::description), json::field("version", &E::version),
      json::field("lua", &E::lua),         json::field("panel", &E::panel),
      json::field("rules", &E::rules),     json::field("generic", &E::generic)};
};
