/*
 * Checks on the files a plugin names: a name becomes the real path on disk and is accepted only
 * while that path stays under the plugin's folder. Both sides are made canonical before is_inside
 * compares them, so links and ".." are already resolved by then.
 */
#include "plugin/files.hpp"

namespace plugin {

bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator shows up as an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder,
                                             std::string_view name) {
  if (name.empty() || name.size() > max_file_name_bytes) return std::nullopt;
  std::error_code ec;
  auto root = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  // An absolute name replaces root in this join, and is_inside then rejects it if it leads
  // elsewhere. A missing file fails here, because canonical needs the path to exist.
  auto file = std::filesystem::canonical(root / std::filesystem::path(std::string(name)), ec);
  if (ec || !is_inside(root, file)) return std::nullopt;
  return file;
}

bool has_script_tag(std::string_view html) {
  static constexpr std::string_view tag = "<script";
  if (html.size() < tag.size()) return false;
  for (std::size_t i = 0; i + tag.size() <= html.size(); ++i) {
    std::size_t k = 0;
    while (k < tag.size()) {
      char c = html[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != tag[k]) break;
      ++k;
    }
    if (k == tag.size()) return true;
  }
  return false;
}

}  // namespace plugin
