/*
 * Writes one arrival of the player into the rooms and edges tables. The area is settled first, as
 * it is part of a room's key; then the room is updated, or inserted at a cell worked out from the
 * map so far; last come the walked exit and, where the new room's exits allow it, an assumed way
 * back. The first database error ends the call, and nothing here undoes what was written before
 * it.
 */
#include "map/record.hpp"

#include <algorithm>
#include <array>

#include "db/sqlite.hpp"

namespace map {

namespace {

struct Direction {
  std::string_view word;
  Delta delta;
  std::string_view opposite;
};

// With y growing southward, north is -1. Each opposite must be a row with the negated step, as
// "ne" (1, -1) and "sw" (-1, 1) are: the assumed way back relies on it.
constexpr std::array<Direction, 10> directions{{
    {"n", {0, -1, 0}, "s"},
    {"s", {0, 1, 0}, "n"},
    {"e", {1, 0, 0}, "w"},
    {"w", {-1, 0, 0}, "e"},
    {"ne", {1, -1, 0}, "sw"},
    {"nw", {-1, -1, 0}, "se"},
    {"se", {1, 1, 0}, "nw"},
    {"sw", {-1, 1, 0}, "ne"},
    {"u", {0, 0, 1}, "d"},
    {"d", {0, 0, -1}, "u"},
}};

const Direction* find_direction(std::string_view word) {
  for (const Direction& d : directions)
    if (d.word == word) return &d;
  return nullptr;
}

struct Cell {
  std::int64_t x = 0, y = 0, z = 0;
};

// Where a new room goes: beside the room it was walked from, else two columns east of the
// area's easternmost room, else the origin.
base::Result<Cell> place(sqlite3* db, const Visit& visit, const std::string& area, bool same_area) {
  // Coordinates only compare within one area, so a visit with no previous room, or a step into
  // another area, starts at the origin even when the area already has rooms.
  if (!same_area) return Cell{};
  if (visit.dir) {
    db::sql::Statement prev(db, "SELECT x, y, z FROM rooms WHERE area = ?1 AND id = ?2");
    prev.bind(1, area).bind(2, *visit.prev_id);
    if (prev.step()) {
      auto x = prev.integer(0), y = prev.integer(1), z = prev.integer(2);
      if (!x) return base::err(x.take_error());
      if (!y) return base::err(y.take_error());
      if (!z) return base::err(z.take_error());
      Delta d = step_of(*visit.dir);
      // Walking "ne" from (4, 2, 0) gives (5, 1, 0). A word outside the table has a zero step, so
      // the room lands on the previous room's cell.
      return Cell{wrapping_add(*x, d.dx), wrapping_add(*y, d.dy), wrapping_add(*z, d.dz)};
    }
    // A false step means no row or an error; a previous room that is not recorded falls through to
    // the placing by column.
    if (prev.failed()) return base::err(prev.error());
  }
  db::sql::Statement east(db, "SELECT MAX(x) FROM rooms WHERE area = ?1");
  east.bind(1, area);
  if (!east.step()) return base::err(east.failed() ? east.error() : std::string("no row"));
  // MAX over no rows still yields one row, holding NULL: the area is empty.
  if (east.is_null(0)) return Cell{};
  auto max_x = east.integer(0);
  if (!max_x) return base::err(max_x.take_error());
  return Cell{wrapping_add(*max_x, 2), 0, 0};
}

// A known room keeps its coordinates; only a new one is placed. The key uses the settled area, as
// visit.room.area may be empty.
base::Status store_room(sqlite3* db, const Visit& visit, const std::string& area, bool same_area) {
  const Room& room = visit.room;
  db::sql::Statement known(db, "SELECT name, environment, desc FROM rooms WHERE area = ?1 AND id = ?2");
  known.bind(1, area).bind(2, room.id);
  if (known.step()) {
    auto name = known.text(0), environment = known.text(1), desc = known.text(2);
    if (!name) return base::err(name.take_error());
    if (!environment) return base::err(environment.take_error());
    if (!desc) return base::err(desc.take_error());
    // An empty field in the game's data never blanks what was recorded before.
    auto keep = [](const std::string& fresh, const std::string& stored) -> const std::string& {
      return fresh.empty() ? stored : fresh;
    };
    db::sql::Statement update(db, "UPDATE rooms SET name = ?3, environment = ?4, desc = ?5 WHERE area = ?1 AND id = ?2");
    update.bind(1, area)
        .bind(2, room.id)
        .bind(3, keep(room.name, *name))
        .bind(4, keep(room.environment, *environment))
        .bind(5, keep(room.desc, *desc));
    return update.run();
  }
  if (known.failed()) return base::err(known.error());

  auto cell = place(db, visit, area, same_area);
  if (!cell) return base::err(cell.take_error());
  db::sql::Statement insert(db,
                        "INSERT INTO rooms (area, id, name, environment, desc, x, y, z) "
                        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  insert.bind(1, area)
      .bind(2, room.id)
      .bind(3, room.name)
      .bind(4, room.environment)
      .bind(5, room.desc)
      .bind(6, cell->x)
      .bind(7, cell->y)
      .bind(8, cell->z);
  return insert.run();
}

base::Status link(sqlite3* db, const Visit& visit, const std::string& area) {
  const std::string& from_id = *visit.prev_id;
  const std::string& dir = *visit.dir;
  // A walk contradicts whatever was assumed in that direction.
  db::sql::Statement drop(db, "DELETE FROM edges WHERE from_area = ?1 AND from_id = ?2 AND dir = ?3 AND inferred = 1");
  drop.bind(1, visit.prev_area).bind(2, from_id).bind(3, dir);
  if (auto done = drop.run(); !done) return done;

  // The target is part of the key, so this replaces only the same exit; one walked earlier in this
  // direction to another room stays beside it.
  db::sql::Statement walked(db,
                        "INSERT OR REPLACE INTO edges (from_area, from_id, dir, to_area, to_id, inferred) "
                        "VALUES (?1,?2,?3,?4,?5,0)");
  walked.bind(1, visit.prev_area).bind(2, from_id).bind(3, dir).bind(4, area).bind(5, visit.room.id);
  if (auto done = walked.run(); !done) return done;

  auto back = reverse(dir);
  // The way back is assumed only if the new room lists it: going "n" into a room without "s"
  // stores the walked exit alone.
  if (!back || std::find(visit.exits.begin(), visit.exits.end(), *back) == visit.exits.end()) return {};
  // Any exit already leaving that way, walked or assumed and whatever its target, rules the guess
  // out.
  db::sql::Statement assumed(db,
                         "INSERT INTO edges (from_area, from_id, dir, to_area, to_id, inferred) "
                         "SELECT ?1, ?2, ?3, ?4, ?5, 1 WHERE NOT EXISTS "
                         "(SELECT 1 FROM edges WHERE from_area = ?1 AND from_id = ?2 AND dir = ?3)");
  assumed.bind(1, area).bind(2, visit.room.id).bind(3, *back).bind(4, visit.prev_area).bind(5, from_id);
  return assumed.run();
}

}  // namespace

Delta step_of(std::string_view dir) {
  const Direction* d = find_direction(dir);
  return d ? d->delta : Delta{};
}

std::optional<std::string_view> reverse(std::string_view dir) {
  const Direction* d = find_direction(dir);
  if (!d) return std::nullopt;
  return d->opposite;
}

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

base::Result<std::string> record(sqlite3* db, const Visit& visit) {
  const bool has_prev = visit.prev_id.has_value();
  // A room without an area is taken to lie in the previous room's; with no previous room the area
  // is the empty string.
  std::string area = !visit.room.area.empty() ? visit.room.area : has_prev ? visit.prev_area : std::string();
  const bool same_area = has_prev && visit.prev_area == area;

  if (auto stored = store_room(db, visit, area, same_area); !stored) return base::err(stored.take_error());

  // Seeing the same room again is no move. Ids are unique only within an area, so an equal id in
  // another area still counts as one.
  const bool moved = has_prev && (*visit.prev_id != visit.room.id || visit.prev_area != area);
  if (moved && visit.dir)
    if (auto linked = link(db, visit, area); !linked) return base::err(linked.take_error());
  return area;
}

}  // namespace map
