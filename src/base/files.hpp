#pragma once
// Reading a file that sits in one of the user's folders, where anything can be put in its place:
// a FIFO would block the open, a link to a device would never end, and a huge file would fill
// memory.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

enum class Links { follow, refuse };

// Reads a whole regular file of at most `max_bytes`. The open never blocks; a FIFO, device,
// socket or folder is refused before any read, and with Links::refuse so is a symbolic link.
// The error is the system's text, a short reason naming the file, or `too_large_text` when the
// file holds more than `max_bytes`.
Result<std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                 Links links = Links::follow);

inline constexpr std::string_view too_large_text = "too large";

}  // namespace base
