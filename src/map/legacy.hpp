#pragma once
// The older map format: a folder of JSON files, one per area, read once into the database.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "map/records.hpp"

struct sqlite3;

namespace map {

struct LegacyEdge {
  std::string from;  // a room of the file's area
  std::string to;
  std::string dir;
  std::optional<std::string> to_area;  // absent: the file's area
  friend bool operator==(const LegacyEdge&, const LegacyEdge&) = default;
};

struct AreaFile {
  std::string area;
  std::map<std::string, Room> rooms;  // its keys play no part; a key given twice keeps the later room
  std::vector<LegacyEdge> edges;
};

// Reads one legacy file; the error names what made it unreadable.
base::Result<AreaFile> read_area_file(std::string_view text);

struct Import {
  std::size_t rooms = 0;                      // rooms read from the readable files
  std::vector<std::filesystem::path> unreadable;  // legacy files passed over
};

// Where an import running in the background is: about to open the file, or one area file written.
enum class ImportStep { opening, area_written };
using StepHook = std::function<void(ImportStep, const std::atomic<bool>& stop)>;

// What an import running in the background reports and heeds.
struct Progress {
  std::atomic<std::size_t>* rooms = nullptr;  // raised for every room written
  const std::atomic<bool>* stop = nullptr;    // set: no further file is read
  const StepHook* step = nullptr;  // told of each step
};

// The error of an import whose folder changed under it: an area file it listed is gone.
inline constexpr const char* legacy_changed_text =
    "The old map's folder changed while it was imported. It is imported again the next time the map opens.";

// Imports every readable ".json" file of the folder in name order, each file in one transaction;
// fails with the message of the first statement that fails, whose file then leaves no row (the
// files before it stay written; importing the folder again writes the same rows), or when a file
// it listed is gone before it was read (`legacy_changed_text`).
base::Result<Import> migrate_json(sqlite3* db, const std::filesystem::path& folder, Progress progress = {});

}  // namespace map
