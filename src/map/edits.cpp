/*
 * Edits stored rooms and exits directly in SQL. forget is a single DELETE, while relabel first has
 * group_of collect the connected rooms in memory and then moves them one by one inside a
 * transaction. Every failure after BEGIN has to leave through relabel's fail helper, or the
 * connection would stay inside an open transaction.
 */
#include "map/edits.hpp"

#include <sqlite3.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.hpp"

namespace map {

// The inferred = 1 condition is what protects walked exits. No target is compared, so every
// inferred exit in that direction goes; when none matches, the result is 0.
base::Result<std::uint64_t> forget(sqlite3* db, std::string_view area, std::string_view room_id, std::string_view dir) {
  db::sql::Statement drop(db, "DELETE FROM edges WHERE from_area = ?1 AND from_id = ?2 AND dir = ?3 AND inferred = 1");
  drop.bind(1, area).bind(2, room_id).bind(3, dir);
  auto changed = db::sql::changes_of(db, drop);
  if (!changed) return base::err(changed.take_error());
  return static_cast<std::uint64_t>(*changed);
}

namespace {

// The rooms reachable from `start` over exits with both ends in the area, either way.
base::Result<std::vector<std::string>> group_of(sqlite3* db, std::string_view area, std::string_view start) {
  // Each exit is entered under both of its ends, so direction does not matter: with only 1 -> 2
  // stored, starting at 2 still finds 1.
  std::unordered_map<std::string, std::vector<std::string>> neighbours;
  db::sql::Statement inside(db,
                        "SELECT from_id, to_id FROM edges WHERE from_area = ?1 AND to_area = ?1 "
                        "ORDER BY from_area, from_id, dir, to_area, to_id");
  inside.bind(1, area);
  while (inside.step()) {
    auto from = inside.text(0), to = inside.text(1);
    if (!from) return base::err(from.take_error());
    if (!to) return base::err(to.take_error());
    neighbours[*from].push_back(*to);
    neighbours[*to].push_back(*from);
  }
  // step() also ends the loop on an error, and a partial exit list would split the group.
  if (inside.failed()) return base::err(inside.error());

  // The vector is both the queue and the result, and grows while the index walks it. With exits 1
  // -> 2 and 3 -> 2 and start 1 it becomes {1}, {1, 2}, {1, 2, 3}. The reached set stops cycles
  // and repeated exits from adding a room twice. A start without exits is a group of one.
  std::vector<std::string> group{std::string(start)};
  std::unordered_set<std::string> reached{group.front()};
  for (std::size_t next = 0; next < group.size(); ++next) {
    auto it = neighbours.find(group[next]);
    if (it == neighbours.end()) continue;
    for (const std::string& id : it->second)
      if (reached.insert(id).second) group.push_back(id);
  }
  return group;
}

base::Status exec(sqlite3* db, const char* text) {
  db::sql::Statement statement(db, text);
  return statement.run();
}

}  // namespace

base::Result<std::uint64_t> relabel(sqlite3* db, std::string_view area, std::string_view room_id,
                                    std::string_view new_area) {
  if (new_area.empty() || new_area == area) return std::uint64_t{0};
  auto group = group_of(db, area, room_id);
  if (!group) return base::err(group.take_error());

  // One transaction: a name clash part-way must not leave the group split between two areas.
  if (auto began = exec(db, "BEGIN IMMEDIATE"); !began) return base::err(began.take_error());
  // SQLite ends the transaction itself on some errors, so ROLLBACK runs only while one is still
  // open.
  auto fail = [db](std::string message) -> base::Result<std::uint64_t> {
    if (!sqlite3_get_autocommit(db)) (void)exec(db, "ROLLBACK");
    return base::err(std::move(message));
  };
  // The two ends of an exit move separately. For 1 -> 2 inside the group, the turn of room 1
  // changes from_area and the turn of room 2 changes to_area. Exits leading in from other areas
  // follow through the third statement.
  static constexpr const char* moves[] = {
      "UPDATE rooms SET area = ?3 WHERE area = ?1 AND id = ?2",
      "UPDATE edges SET from_area = ?3 WHERE from_area = ?1 AND from_id = ?2",
      "UPDATE edges SET to_area = ?3 WHERE to_area = ?1 AND to_id = ?2",
  };
  db::sql::Statement move_room(db, moves[0]), move_exits(db, moves[1]), move_entrances(db, moves[2]);
  for (const std::string& id : *group) {
    for (db::sql::Statement* move : {&move_room, &move_exits, &move_entrances}) {
      // A statement that has run must be reset before SQLite accepts new bindings.
      move->reset();
      move->bind(1, area).bind(2, id).bind(3, new_area);
      if (auto done = move->run(); !done) return fail(done.take_error());
    }
  }
  // A failed COMMIT can leave the transaction open, so it goes through fail too.
  if (auto committed = exec(db, "COMMIT"); !committed) return fail(committed.take_error());
  return static_cast<std::uint64_t>(group->size());
}

}  // namespace map
