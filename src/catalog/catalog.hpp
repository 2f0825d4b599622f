#pragma once
// The game catalogue: the list of public games the home view offers. A built-in list ships in the
// program; a signed download (catalog/update.hpp) can replace it with "catalog.json".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace catalog {

struct Entry {
  std::string id;  // what worlds keep in `mud` and plugins list in `targets`
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string website;
  std::string status;  // "connected" when last seen reachable
  std::string tmc;     // the game's page on the listing site
  bool operator==(const Entry&) const = default;
};

// Reads a catalogue text: one JSON array of entry objects, nothing but white space after it.
// One faulty entry (missing or repeated key, wrong type, port out of range) rejects the whole text.
base::Result<std::vector<Entry>> parse(std::string_view text);

// The compact JSON array that the `catalog` command answers.
std::string to_json(const std::vector<Entry>& entries);

// The built-in list, parsed anew on each call; empty if it ever failed to parse.
std::vector<Entry> all();

// What the `catalog` command answers: the stored "catalog.json" of the data folder when it parses
// to a non-empty list within the download's bound, else the built-in list. No data folder means the
// built-in list.
std::vector<Entry> current(const std::optional<std::filesystem::path>& data_dir);

inline constexpr std::string_view stored_file_name = "catalog.json";
// The signed download stops at this size; a stored list larger than it came from elsewhere and is
// not read.
inline constexpr std::size_t max_list_bytes = 4 * 1024 * 1024;

// The list `catalog` answers and its JSON, shared by every caller until the stored file changes.
struct Listing {
  std::vector<Entry> entries;
  std::string json;
};

// The current list, parsed again only when the stored file's bytes differ from those last parsed
// (its time stamps can stay the same across a rewrite; reading at most 4 MiB to compare costs
// about a millisecond, parsing a full list a hundred times that). Any thread.
class Stored {
 public:
  std::shared_ptr<const Listing> current(const std::optional<std::filesystem::path>& data_dir);

 private:
  std::mutex mutex_;
  std::optional<std::string> bytes_;  // the stored file last read; none: there was none usable to read
  std::shared_ptr<const Listing> listing_;
};

}  // namespace catalog
