#pragma once
// File access for plugin folders, which may come from anyone: named files must stay inside the
// folder, nothing is read without a byte bound, and only regular files are read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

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

enum class Links { follow, refuse };

// Reads a whole regular file of at most `max_bytes`. A FIFO, device or folder is refused before
// any read (opening a FIFO would block); with Links::refuse so is a symbolic link. The error is
// the system's text, or "too large" when the file holds more than `max_bytes`.
base::Result<std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                       Links links = Links::follow);

inline constexpr std::string_view too_large_text = "too large";

}  // namespace plugin
