#pragma once
// The one name of a map file that the cache, the imports and every caller use: the path with its
// links resolved, so that a data folder reached through a link (HOME or Documents kept elsewhere)
// gives one key whatever spelling the caller started from. Only `of` makes one.

#include <compare>
#include <filesystem>
#include <system_error>
#include <utility>

namespace map {

class MapFile {
 public:
  static MapFile of(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return MapFile(ec ? path.lexically_normal() : std::move(resolved));
  }

  const std::filesystem::path& path() const { return path_; }
  friend bool operator==(const MapFile& a, const MapFile& b) { return a.path_ == b.path_; }
  friend bool operator<(const MapFile& a, const MapFile& b) { return a.path_ < b.path_; }

 private:
  explicit MapFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace map
