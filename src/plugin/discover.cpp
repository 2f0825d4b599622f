/*
 * Loads the folders of a plugin root into usable and broken plugins, joins the application's list
 * with the user's, writes the result as JSON and reads single files of a listed plugin.
 * all_plugins runs discover once for each root, so duplicate ids are detected only within a root.
 * The application's plugins come first in the joined list, and plugin_file takes the first match,
 * so they win when both roots hold the same id.
 */
#include "plugin/discover.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "json/writer.hpp"
#include "base/files.hpp"
#include "plugin/files.hpp"
#include "plugin/load.hpp"
#include "plugin/text.hpp"

namespace plugin {

PluginList discover(const std::filesystem::path& root) {
  PluginList out;
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec), end;
  // A root that cannot be opened, for instance because it does not exist, gives an empty list.
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    // An error while stepping ends the walk, but the plugins loaded so far are still sorted and
    // returned.
    if (ec) break;
    std::error_code tec;
    // The listing's own type, links not followed: a link to a plugin folder is not a plugin.
    if (!it->is_directory(tec) || tec || it->is_symlink(tec) || tec) continue;
    const auto dir = root / it->path().filename();
    auto loaded = load_plugin(dir);
    const std::string folder_name = make_valid_utf8(it->path().filename().string());
    if (!loaded) {
      if (loaded.error().kind == PluginError::Kind::no_manifest) continue;
      out.broken.push_back({folder_name, loaded.error().shown()});
      continue;
    }
    // The folder reached first keeps the id. Directory iteration has no set order, so this need
    // not be the first by name.
    bool taken = std::any_of(out.plugins.begin(), out.plugins.end(),
                             [&](const Found& f) { return f.manifest.id == loaded->manifest.id; });
    if (taken) {
      out.broken.push_back({folder_name, "another plugin already uses the id \"" + loaded->manifest.id + "\""});
      continue;
    }
    out.plugins.push_back({std::move(loaded->manifest), dir, false, std::move(loaded->entry_lua)});
  }
  // Pairs each lower-case name with its index, so the names are converted once and the plugins
  // themselves move only after sorting. The stable sort keeps names that differ only in case in
  // the order they were found.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.plugins.size());
  for (std::size_t i = 0; i < out.plugins.size(); ++i)
    keys.emplace_back(lower_case(out.plugins[i].manifest.name), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Found> sorted;
  sorted.reserve(keys.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(out.plugins[index]));
  out.plugins = std::move(sorted);
  return out;
}

base::Result<PluginList> all_plugins(const std::optional<std::filesystem::path>& bundled_root,
                                     const base::Result<std::filesystem::path>& user_root) {
  PluginList list;
  if (bundled_root) {
    list = discover(*bundled_root);
    // discover marks everything as not bundled, so the flag is set here.
    for (auto& f : list.plugins) f.bundled = true;
  }
  if (!user_root) return base::err(user_root.error());
  auto user = discover(*user_root);
  // Appended without sorting again: the result is two sorted runs, not one sorted list.
  for (auto& f : user.plugins) list.plugins.push_back(std::move(f));
  for (auto& b : user.broken) list.broken.push_back(std::move(b));
  return list;
}

std::string to_json(const PluginList& list) {
  json::Writer w(json::Style::compact);
  w.begin_object();
  w.key("plugins");
  w.begin_array();
  for (const auto& f : list.plugins) {
    w.begin_object();
    // Written into the open object, so the manifest's fields sit beside dir and bundled.
    write_manifest_fields(w, f.manifest);
    w.key("dir");
    // A path that is not UTF-8 is shown with U+FFFD rather than failing the whole list.
    w.string(make_valid_utf8(f.dir.string()));
    w.key("bundled");
    w.boolean(f.bundled);
    w.end_object();
  }
  w.end_array();
  w.key("broken");
  w.begin_array();
  for (const auto& b : list.broken) {
    w.begin_object();
    w.key("dir");
    w.string(b.dir);
    w.key("why");
    w.string(b.why);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

base::Result<std::string> plugin_file(const PluginList& list, std::string_view id,
                                      std::string_view rel) {
  auto found = std::find_if(list.plugins.begin(), list.plugins.end(),
                            [&](const Found& f) { return f.manifest.id == id; });
  if (found == list.plugins.end()) return base::err("No such plugin.");
  auto file = resolve(found->dir, rel);
  if (!file) return base::err("That file is not part of that plugin.");
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return base::err(std::string(std::strerror(errno)));
  // Checked before reading, so an oversized file is refused without loading it. The read applies
  // the limit again, as the file may grow in between.
  if (static_cast<std::uint64_t>(st.st_size) > max_plugin_file_bytes)
    return base::err("That plugin file is too large to load.");
  auto text = base::read_bounded(*file, max_plugin_file_bytes);
  if (!text) {
    if (text.error() == base::too_large_text) return base::err("That plugin file is too large to load.");
    return base::err("Could not read that plugin file: " + text.error());
  }
  // Refused rather than repaired, unlike folder names, so the caller never gets altered file text.
  if (!valid_utf8(*text))
    return base::err(std::string("Could not read that plugin file: stream did not contain valid UTF-8"));
  return std::move(*text);
}

}  // namespace plugin
