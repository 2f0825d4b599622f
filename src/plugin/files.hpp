#pragma once
// File access for plugin folders, which may come from anyone: named files must stay inside the
// folder. Their bytes are read with base::read_bounded.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>


namespace plugin {

// Longest file name a manifest may give for its Lua, HTML, CSS or script file.
inline constexpr std::size_t max_file_name_bytes = 512;

// True when `path` is `root` or lies below it, compared component by component (a folder "ab"
// is not inside a folder "a" beside it). Both paths are expected canonical.
bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// The canonical path of `name` inside `folder` when it exists and lies inside it. ".." parts,
// absolute names and links are allowed only when the file they finally reach is inside.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder,
                                             std::string_view name);

// True when the HTML holds "<script" in any mix of ASCII case.
bool has_script_tag(std::string_view html);

}  // namespace plugin
