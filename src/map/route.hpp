#pragma once
// Route finding over every exit of a map, walked and assumed alike, across areas.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "map/databases.hpp"
#include "map/records.hpp"

namespace map {

// The longest route a search returns.
constexpr std::size_t max_route_steps = 500;

// Makes a connection log its own changes to the exits, so that a cached graph can follow them
// instead of being built again: a table and triggers in the connection's temporary database, so
// nothing of it is stored in the file.
base::Status log_exit_changes(sqlite3* db);

// Every exit of one map file, rooms numbered, each room's exits in key order. Kept up to date
// from the logs of our own connections; built again when another connection to the file, ours or
// another process's, may have written, or when a log overflowed.
class RouteGraph {
 public:
  static base::Result<std::unique_ptr<RouteGraph>> load(sqlite3* db);
  // Empties a connection's log, for a graph that has just been loaded.
  static base::Status forget_log(sqlite3* db);

  // Applies the exit changes a connection logged and empties its log. False when the log
  // overflowed: the graph is then out of date and must be loaded again.
  base::Result<bool> catch_up(sqlite3* db);

  // The shortest route by steps, first found winning ties; none beyond max_route_steps.
  std::optional<std::vector<Step>> find(std::string_view from_area, std::string_view from_id,
                                        std::string_view to_area, std::string_view to_id);

  std::size_t rooms() const { return names_.size(); }
  std::size_t exits() const { return exit_count_; }

  // What the graph was built from: per connection to the file, its serial and the file's data
  // version as that connection sees it (which moves with every other connection's writes).
  struct Seen {
    std::uint64_t serial;
    std::int64_t data_version;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> built_from;

 private:
  struct Name {
    std::string area;
    std::string id;
  };
  struct Exit {
    std::uint32_t to;
    std::uint32_t dir;  // into dir_words_
  };
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
  };

  std::uint32_t intern(std::string_view area, std::string_view id);
  std::uint32_t word(std::string_view dir);
  std::optional<std::uint32_t> lookup(std::string_view area, std::string_view id) const;
  std::optional<std::uint32_t> lookup(std::string_view area, std::string_view id, std::size_t hash) const;
  void grow();
  void add_exit(std::string_view from_area, std::string_view from_id, std::string_view dir,
                std::string_view to_area, std::string_view to_id);
  void remove_exit(std::string_view from_area, std::string_view from_id, std::string_view dir,
                   std::string_view to_area, std::string_view to_id);

  std::vector<Name> names_;
  std::vector<std::size_t> hashes_;  // per room
  // Open addressing over room numbers + 1 (0: empty), at most half full: a flat table keeps
  // the first route of a large map quick.
  std::vector<std::uint32_t> slots_;
  std::vector<std::vector<Exit>> exits_;  // per room, in the key order of (dir, to_area, to_id)
  std::size_t exit_count_ = 0;
  std::vector<std::string> dir_words_;
  std::unordered_map<std::string, std::uint32_t, WordHash, std::equal_to<>> dir_numbers_;  // the few words a game uses
  // Scratch for searches, kept to spare an allocation per call.
  std::vector<std::uint32_t> mark_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> via_;
  std::vector<std::uint16_t> depth_;
  std::uint32_t generation_ = 0;
};

// The route between two rooms of the open map, through the file's cached graph. An empty
// route for the same room; none when no route of at most max_route_steps exists.
base::Result<std::optional<std::vector<Step>>> find_route(Databases& maps, Databases::Entry& entry,
                                                          std::string_view from_area, std::string_view from_id,
                                                          std::string_view to_area, std::string_view to_id);

}  // namespace map
