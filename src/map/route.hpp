#pragma once
// Route finding over every exit of a map, walked and assumed alike, across areas.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "map/databases.hpp"
#include "map/records.hpp"

namespace map {

// The longest route a search returns.
constexpr std::size_t max_route_steps = 500;

// Every exit of one map file, rooms numbered, each room's exits in key order. Rebuilt whenever
// any connection to the file, ours or another process's, may have changed it.
class RouteGraph {
 public:
  static base::Result<std::unique_ptr<RouteGraph>> load(sqlite3* db);

  // The shortest route by steps, first found winning ties; none beyond max_route_steps.
  std::optional<std::vector<Step>> find(std::string_view from_area, std::string_view from_id,
                                        std::string_view to_area, std::string_view to_id);

  std::size_t rooms() const { return names_.size(); }
  std::size_t exits() const { return targets_.size(); }

  // What the graph was built from: per connection to the file, its serial, the file's data
  // version as that connection sees it, and that connection's own change count.
  struct Seen {
    std::uint64_t serial;
    std::int64_t data_version;
    std::int64_t changes;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> built_from;

 private:
  struct Name {
    std::string area;
    std::string id;
  };
  std::uint32_t intern(std::string_view area, std::string_view id);
  std::optional<std::uint32_t> lookup(std::string_view area, std::string_view id) const;
  std::optional<std::uint32_t> lookup(std::string_view area, std::string_view id, std::size_t hash) const;
  void grow();

  std::vector<Name> names_;
  std::vector<std::size_t> hashes_;  // per room
  // Open addressing over room numbers + 1 (0: empty), at most half full: a flat table keeps
  // the first route of a large map quick.
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> first_exit_;  // per room; its exits are [first_exit_[r], first_exit_[r + 1])
  std::vector<std::uint32_t> targets_;
  std::vector<std::uint32_t> dirs_;       // into dir_words_
  std::vector<std::string> dir_words_;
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
