#include "map/route.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "db/sqlite.hpp"

namespace map {

namespace {

std::size_t name_hash(std::string_view area, std::string_view id) {
  std::size_t h = std::hash<std::string_view>{}(area);
  return h ^ (std::hash<std::string_view>{}(id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace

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

base::Result<std::unique_ptr<RouteGraph>> RouteGraph::load(sqlite3* db) {
  auto graph = std::make_unique<RouteGraph>();
  struct Row {
    std::uint32_t from, dir, to;
  };
  std::vector<Row> rows;
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
  };
  std::unordered_map<std::string, std::uint32_t, WordHash, std::equal_to<>> dir_numbers;  // the few words a game uses
  // Key order fixes each room's exit order, and with it which of two equal routes wins.
  db::sql::Statement query(db,
                       "SELECT from_area, from_id, dir, to_area, to_id FROM edges "
                       "ORDER BY from_area, from_id, dir, to_area, to_id");
  std::string last_area, last_id;
  std::uint32_t last_from = 0;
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
    std::uint32_t word;
    if (auto known = dir_numbers.find(*dir); known != dir_numbers.end()) {
      word = known->second;
    } else {
      word = static_cast<std::uint32_t>(graph->dir_words_.size());
      graph->dir_words_.emplace_back(*dir);
      dir_numbers.emplace(graph->dir_words_.back(), word);
    }
    rows.push_back({last_from, word, graph->intern(*to_area, *to_id)});
  }
  if (query.failed()) return base::err(query.error());

  // Exits grouped per room by a stable counting sort, so row order survives within a room.
  const std::size_t rooms = graph->names_.size();
  graph->first_exit_.assign(rooms + 1, 0);
  for (const Row& row : rows) ++graph->first_exit_[row.from + 1];
  for (std::size_t r = 0; r < rooms; ++r) graph->first_exit_[r + 1] += graph->first_exit_[r];
  std::vector<std::uint32_t> fill(graph->first_exit_.begin(), graph->first_exit_.end() - 1);
  graph->targets_.resize(rows.size());
  graph->dirs_.resize(rows.size());
  for (const Row& row : rows) {
    std::uint32_t at = fill[row.from]++;
    graph->targets_[at] = row.to;
    graph->dirs_[at] = row.dir;
  }
  graph->mark_.assign(rooms, 0);
  graph->parent_.assign(rooms, 0);
  graph->via_.assign(rooms, 0);
  graph->depth_.assign(rooms, 0);
  return graph;
}

std::optional<std::vector<Step>> RouteGraph::find(std::string_view from_area, std::string_view from_id,
                                                  std::string_view to_area, std::string_view to_id) {
  if (from_area == to_area && from_id == to_id) return std::vector<Step>{};
  auto start = lookup(from_area, from_id);
  auto goal = lookup(to_area, to_id);
  if (!start || !goal) return std::nullopt;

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
    if (depth_[room] >= max_route_steps) continue;
    for (std::uint32_t e = first_exit_[room]; e < first_exit_[room + 1]; ++e) {
      std::uint32_t next = targets_[e];
      if (mark_[next] == generation_) continue;
      mark_[next] = generation_;
      parent_[next] = room;
      via_[next] = dirs_[e];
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

  // Our own writes do not move a connection's data version; other connections' writes do.
  std::vector<RouteGraph::Seen> now;
  std::optional<std::string> failure;
  maps.for_each_on(entry.file, [&](Databases::Entry& open) {
    auto version = data_version(open.connection.get());
    if (!version) {
      if (!failure) failure = version.take_error();
      return;
    }
    now.push_back({open.serial, *version, static_cast<std::int64_t>(sqlite3_total_changes64(open.connection.get()))});
  });
  if (failure) return base::err(*failure);
  std::sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return a.serial < b.serial; });

  std::unique_ptr<RouteGraph>& cached = maps.route_graph(entry.file);
  if (!cached || cached->built_from != now) {
    cached.reset();
    auto loaded = RouteGraph::load(entry.connection.get());
    if (!loaded) return base::err(loaded.take_error());
    cached = std::move(*loaded);
    cached->built_from = std::move(now);
  }
  return cached->find(from_area, from_id, to_area, to_id);
}

}  // namespace map
