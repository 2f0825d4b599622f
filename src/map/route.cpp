/*
 * Finds the shortest route between two rooms over an in-memory copy of the edges table. Rooms and
 * direction words become numbers, a flat hash table maps a room's area and id to its number, and a
 * breadth-first search runs over the numbers. Triggers log each connection's own changes to the
 * exits; find_route compares connection serials and data versions, then replays those logs into
 * the cached graph or empties them and loads it again. Both ways must leave a room's exits in key
 * order.
 */
#include "map/route.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "db/sqlite.hpp"

namespace map {

namespace {

std::size_t name_hash(std::string_view area, std::string_view id) {
  std::size_t h = std::hash<std::string_view>{}(area);
  return h ^ (std::hash<std::string_view>{}(id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace

// Sizes stay powers of two, 1024 then doubling, so that the mask works as a remainder. Room
// numbers do not change, and the kept hashes spare hashing the names again.
void RouteGraph::grow() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t room = 0; room < names_.size(); ++room) {
    std::size_t i = hashes_[room] & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = room + 1;
  }
  slots_ = std::move(slots);
}

// Probing ends at the first empty slot, which exists because the table is at most half full. The
// full hash is compared first to spare text comparisons.
std::optional<std::uint32_t> RouteGraph::lookup(std::string_view area, std::string_view id, std::size_t hash) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i]; i = (i + 1) & mask) {
    std::uint32_t room = slots_[i] - 1;
    if (hashes_[room] == hash && names_[room].id == id && names_[room].area == area) return room;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> RouteGraph::lookup(std::string_view area, std::string_view id) const {
  return lookup(area, id, name_hash(area, id));
}

std::uint32_t RouteGraph::intern(std::string_view area, std::string_view id) {
  const std::size_t hash = name_hash(area, id);
  if (auto known = lookup(area, id, hash)) return *known;
  auto number = static_cast<std::uint32_t>(names_.size());
  names_.push_back({std::string(area), std::string(id)});
  hashes_.push_back(hash);
  exits_.emplace_back();
  // The new room is already counted: the first room makes the table (2 > 0) and the 513th doubles
  // it (1026 > 1024). grow enters every room, the new one included, so only the other branch fills
  // a slot.
  if (names_.size() * 2 > slots_.size()) {
    grow();
  } else {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = number + 1;
  }
  return number;
}

std::uint32_t RouteGraph::word(std::string_view dir) {
  if (auto known = dir_numbers_.find(dir); known != dir_numbers_.end()) return known->second;
  const auto number = static_cast<std::uint32_t>(dir_words_.size());
  dir_words_.emplace_back(dir);
  dir_numbers_.emplace(dir_words_.back(), number);
  return number;
}

base::Result<std::unique_ptr<RouteGraph>> RouteGraph::load(sqlite3* db) {
  auto graph = std::make_unique<RouteGraph>();
  // Key order fixes each room's exit order, and with it which of two equal routes wins.
  db::sql::Statement query(db,
                       "SELECT from_area, from_id, dir, to_area, to_id FROM edges "
                       "ORDER BY from_area, from_id, dir, to_area, to_id");
  std::string last_area, last_id;
  std::uint32_t last_from = 0;
  // An area and id that are both empty would equal the initial strings, so the first row needs its
  // own flag.
  bool have_last = false;
  while (query.step()) {
    auto from_area = query.view(0), from_id = query.view(1), dir = query.view(2), to_area = query.view(3),
         to_id = query.view(4);
    for (auto* column : {&from_area, &from_id, &dir, &to_area, &to_id})
      if (!*column) return base::err(std::string(column->error()));
    // Rows come grouped by their room: look each room up once.
    if (!have_last || *from_area != last_area || *from_id != last_id) {
      last_area = *from_area;
      last_id = *from_id;
      last_from = graph->intern(*from_area, *from_id);
      have_last = true;
    }
    const std::uint32_t dir_number = graph->word(*dir);
    const std::uint32_t to = graph->intern(*to_area, *to_id);
    // Indexed afresh per row, as interning the target may move exits_. Appending keeps the key
    // order that add_exit searches by, since SQLite's default byte order agrees with
    // string_view's.
    graph->exits_[last_from].push_back({to, dir_number});
    ++graph->exit_count_;
  }
  if (query.failed()) return base::err(query.error());
  return graph;
}

namespace {

// More changes than this between two routes are quicker to read again from the file than to
// replay, and a player who never asks for a route must not grow the log without end.
constexpr int max_logged_changes = 4096;

// The trigger text below writes these values as plain numbers; keep the two alike.
enum Change : std::int64_t { overflow = 0, added = 1, removed = 2 };

}  // namespace

base::Status log_exit_changes(sqlite3* db) {
  // Row `max_logged_changes + 1` marks the overflow; nothing is logged after it. The bare max() in
  // its own subquery is read from the end of the key, not by a scan of the log.
  const std::string limit = std::to_string(max_logged_changes);
  // Here n is the highest row number so far, 0 for an empty log. With n = 4095 the change is
  // logged as row 4096, with n = 4096 row 4097 gets change 0, and from n = 4097 on nothing is
  // written.
  auto entry = [&](const char* change, const char* row) {
    return "INSERT INTO route_log (change, from_area, from_id, dir, to_area, to_id) "
           "SELECT CASE WHEN n < " + limit + " THEN " + change + " ELSE 0 END, " + row + ".from_area, " + row +
           ".from_id, " + row + ".dir, " + row + ".to_area, " + row + ".to_id "
           "FROM (SELECT coalesce((SELECT max(seq) FROM route_log), 0) AS n) WHERE n <= " + limit + ";";
  };
  // A moved exit is logged as its removal, then its addition, and replayed in that order. INSERT
  // OR REPLACE fires no delete trigger unless recursive triggers are on, so a replaced row may
  // show up as an addition alone.
  const std::string schema =
      "CREATE TEMP TABLE IF NOT EXISTS route_log (seq INTEGER PRIMARY KEY, change INTEGER NOT NULL,"
      " from_area TEXT, from_id TEXT, dir TEXT, to_area TEXT, to_id TEXT);"
      "CREATE TEMP TRIGGER IF NOT EXISTS route_log_added AFTER INSERT ON main.edges BEGIN " +
      entry("1", "NEW") +
      " END;"
      "CREATE TEMP TRIGGER IF NOT EXISTS route_log_removed AFTER DELETE ON main.edges BEGIN " +
      entry("2", "OLD") +
      " END;"
      // Only the columns of the key say where an exit leads; a change of `inferred` alone is none.
      "CREATE TEMP TRIGGER IF NOT EXISTS route_log_moved AFTER UPDATE ON main.edges WHEN"
      " OLD.from_area IS NOT NEW.from_area OR OLD.from_id IS NOT NEW.from_id OR OLD.dir IS NOT NEW.dir"
      " OR OLD.to_area IS NOT NEW.to_area OR OLD.to_id IS NOT NEW.to_id BEGIN " +
      entry("2", "OLD") + " " + entry("1", "NEW") + " END;";
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return base::err(db::sql::error_text(db));
  return {};
}

base::Status RouteGraph::forget_log(sqlite3* db) {
  db::sql::Statement clear(db, "DELETE FROM temp.route_log");
  return clear.run();
}

void RouteGraph::add_exit(std::string_view from_area, std::string_view from_id, std::string_view dir,
                          std::string_view to_area, std::string_view to_id) {
  const std::uint32_t from = intern(from_area, from_id);
  const std::uint32_t to = intern(to_area, to_id);
  const std::uint32_t dir_number = word(dir);
  // Taken only after both rooms are interned: a new room may move exits_ and leave the reference
  // dangling.
  auto& list = exits_[from];
  const auto key = std::make_tuple(dir, to_area, to_id);
  // Compares the words themselves, not their numbers, which follow the order of first appearance.
  auto at = std::lower_bound(list.begin(), list.end(), key, [&](const Exit& e, const auto& k) {
    return std::make_tuple(std::string_view(dir_words_[e.dir]), std::string_view(names_[e.to].area),
                           std::string_view(names_[e.to].id)) < k;
  });
  // A replaced row is logged as added again: the same key is the same exit.
  if (at != list.end() && at->to == to && at->dir == dir_number) return;
  list.insert(at, Exit{to, dir_number});
  ++exit_count_;
}

// Looks names up without interning them, so an unknown exit changes nothing. A room that loses its
// last exit keeps its number.
void RouteGraph::remove_exit(std::string_view from_area, std::string_view from_id, std::string_view dir,
                             std::string_view to_area, std::string_view to_id) {
  auto from = lookup(from_area, from_id), to = lookup(to_area, to_id);
  auto dir_number = dir_numbers_.find(dir);
  if (!from || !to || dir_number == dir_numbers_.end()) return;
  auto& list = exits_[*from];
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const Exit& e) { return e.to == *to && e.dir == dir_number->second; });
  if (at == list.end()) return;
  list.erase(at);
  --exit_count_;
}

base::Result<bool> RouteGraph::catch_up(sqlite3* db) {
  db::sql::Statement changes(db, "SELECT change, from_area, from_id, dir, to_area, to_id FROM temp.route_log ORDER BY seq");
  bool any = false;
  while (changes.step()) {
    any = true;
    auto change = changes.integer(0);
    if (!change) return base::err(change.take_error());
    // The overflow row is the last one, so the changes before it are already applied: the graph is
    // half updated and must not be searched.
    if (*change == overflow) return false;
    auto from_area = changes.view(1), from_id = changes.view(2), dir = changes.view(3), to_area = changes.view(4),
         to_id = changes.view(5);
    for (auto* column : {&from_area, &from_id, &dir, &to_area, &to_id})
      if (!*column) return base::err(std::string(column->error()));
    if (*change == added)
      add_exit(*from_area, *from_id, *dir, *to_area, *to_id);
    else
      remove_exit(*from_area, *from_id, *dir, *to_area, *to_id);
  }
  if (changes.failed()) return base::err(changes.error());
  if (any)
    if (auto cleared = forget_log(db); !cleared) return base::err(cleared.take_error());
  return true;
}

std::optional<std::vector<Step>> RouteGraph::find(std::string_view from_area, std::string_view from_id,
                                                  std::string_view to_area, std::string_view to_id) {
  // Answered before the lookup, so it also holds for a room that no exit leaves or enters, which
  // the graph does not know.
  if (from_area == to_area && from_id == to_id) return std::vector<Step>{};
  auto start = lookup(from_area, from_id);
  auto goal = lookup(to_area, to_id);
  if (!start || !goal) return std::nullopt;

  if (mark_.size() < names_.size()) {
    mark_.resize(names_.size(), 0);
    parent_.resize(names_.size());
    via_.resize(names_.size());
    depth_.resize(names_.size());
  }
  // Raising the generation unmarks every room at once. When it wraps to 0, old marks could match
  // later numbers, so they are cleared and counting starts at 1; 0 is left for rooms not yet
  // visited.
  if (++generation_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    generation_ = 1;
  }
  // Breadth first, each room marked when first reached; the goal is recognised on arrival.
  std::vector<std::uint32_t> queue{*start};
  mark_[*start] = generation_;
  depth_[*start] = 0;
  bool found = false;
  for (std::size_t head = 0; head < queue.size() && !found; ++head) {
    std::uint32_t room = queue[head];
    // A room 500 steps away is not expanded, but one at 499 is, so a goal at exactly 500 is found.
    if (depth_[room] >= max_route_steps) continue;
    for (const Exit& exit : exits_[room]) {
      std::uint32_t next = exit.to;
      if (mark_[next] == generation_) continue;
      mark_[next] = generation_;
      parent_[next] = room;
      via_[next] = exit.dir;
      depth_[next] = static_cast<std::uint16_t>(depth_[room] + 1);
      if (next == *goal) {
        found = true;
        break;
      }
      queue.push_back(next);
    }
  }
  if (!found) return std::nullopt;

  std::vector<Step> route(depth_[*goal]);
  // Walks the parents back from the goal, filling from the end: for depth 3, slots 2, 1 and 0. It
  // stops before the start, which has no parent in this search.
  for (std::uint32_t room = *goal, i = depth_[*goal]; i > 0; room = parent_[room]) {
    --i;
    route[i] = Step{dir_words_[via_[room]], names_[room].area, names_[room].id};
  }
  return route;
}

namespace {

base::Result<std::int64_t> data_version(sqlite3* db) {
  db::sql::Statement read(db, "PRAGMA data_version");
  if (!read.step()) return base::err(read.failed() ? read.error() : std::string("no data_version"));
  return read.integer(0);
}

}  // namespace

base::Result<std::optional<std::vector<Step>>> find_route(Databases& maps, Databases::Entry& entry,
                                                          std::string_view from_area, std::string_view from_id,
                                                          std::string_view to_area, std::string_view to_id) {
  if (from_area == to_area && from_id == to_id) return std::optional<std::vector<Step>>(std::vector<Step>{});

  // A connection's own writes do not move its data version; every other connection's do.
  std::vector<std::pair<RouteGraph::Seen, sqlite3*>> open;
  std::optional<std::string> failure;
  maps.for_each_on(entry.file, [&](Databases::Entry& each) {
    auto version = data_version(each.connection.get());
    if (!version) {
      if (!failure) failure = version.take_error();
      return;
    }
    open.push_back({{each.serial, *version}, each.connection.get()});
  });
  if (failure) return base::err(*failure);
  // Sorted so that the lists compare alike whatever order the connections are visited in; one
  // opened or closed since makes them differ.
  std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first.serial < b.first.serial; });
  std::vector<RouteGraph::Seen> now;
  for (const auto& [seen, db] : open) now.push_back(seen);

  std::unique_ptr<RouteGraph>& cached = maps.route_graph(entry.file);
  bool current = cached && cached->built_from == now;
  // Only our own connections wrote since: their logs say what changed.
  for (std::size_t i = 0; current && i < open.size(); ++i) {
    auto caught_up = cached->catch_up(open[i].second);
    if (!caught_up) {
      // A replay that broke off may have applied some rows, so the graph is dropped.
      cached.reset();
      return base::err(caught_up.take_error());
    }
    current = *caught_up;
  }
  if (!current) {
    cached.reset();
    for (const auto& [seen, db] : open)
      if (auto cleared = RouteGraph::forget_log(db); !cleared) return base::err(cleared.take_error());
    // The versions were read before this load, so another connection's write landing in between
    // shows as a changed version on the next call and causes a reload.
    auto loaded = RouteGraph::load(entry.connection.get());
    if (!loaded) return base::err(loaded.take_error());
    cached = std::move(*loaded);
    cached->built_from = std::move(now);
  }
  return cached->find(from_area, from_id, to_area, to_id);
}

}  // namespace map
