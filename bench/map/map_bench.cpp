// The map commands on a generated map of 100,000 rooms and about 300,000 exits in 50 areas,
// as the page calls them: through the cache and the maps lock, results as JSON text.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "base/locked.hpp"
#include "map/commands.hpp"
#include "map/databases.hpp"
#include "map/store.hpp"

namespace {

namespace fs = std::filesystem;

// The commands answer through a callback; with no import running they answer before returning.
namespace answered {
template <class Args, class Command>
base::Result<std::string> call(Command command, base::Locked<map::Databases>& maps, const map::Place& place, Args args) {
  std::optional<base::Result<std::string>> out;
  command(maps, place, std::move(args), [&out](base::Result<std::string> answer) { out = std::move(answer); });
  if (!out) throw std::runtime_error("a map command waited");
  return std::move(*out);
}
base::Result<std::string> map_record(base::Locked<map::Databases>& maps, const map::Place& place, map::RecordArgs args) {
  return call(&map::map_record, maps, place, std::move(args));
}
base::Result<std::string> map_area(base::Locked<map::Databases>& maps, const map::Place& place, map::AreaArgs args) {
  return call(&map::map_area, maps, place, std::move(args));
}
base::Result<std::string> map_areas(base::Locked<map::Databases>& maps, const map::Place& place, std::string world) {
  return call(&map::map_areas, maps, place, std::move(world));
}
base::Result<std::string> map_path(base::Locked<map::Databases>& maps, const map::Place& place, map::PathArgs args) {
  return call(&map::map_path, maps, place, std::move(args));
}
}  // namespace answered

constexpr int areas = 50;
constexpr int columns = 40;  // 40 x 50 rooms an area
constexpr int rows = 50;

std::string area_name(int a) { return "Area " + std::to_string(a); }
std::string room_id(int c, int r) { return std::to_string(c) + ":" + std::to_string(r); }

// Every room has its east and west neighbours; even columns also north and south. Area a's
// east edge at row 25 leads into area a + 1.
void generate(const fs::path& file) {
  auto connection = map::open(file);
  if (!connection) throw std::runtime_error(connection.error());
  sqlite3* db = connection->get();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* room = nullptr;
  sqlite3_stmt* edge = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rooms (area, id, name, x, y) VALUES (?1, ?2, ?3, ?4, ?5)", -1, &room, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO edges VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &edge, nullptr);
  auto add_edge = [&](const std::string& fa, const std::string& fi, const char* dir, const std::string& ta,
                      const std::string& ti, int inferred) {
    sqlite3_bind_text(edge, 1, fa.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(edge, 2, fi.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(edge, 3, dir, -1, SQLITE_STATIC);
    sqlite3_bind_text(edge, 4, ta.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(edge, 5, ti.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(edge, 6, inferred);
    sqlite3_step(edge);
    sqlite3_reset(edge);
  };
  for (int a = 0; a < areas; ++a) {
    std::string area = area_name(a);
    for (int c = 0; c < columns; ++c) {
      for (int r = 0; r < rows; ++r) {
        std::string id = room_id(c, r);
        std::string name = "Room " + id + " of " + area;
        sqlite3_bind_text(room, 1, area.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(room, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(room, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(room, 4, c);
        sqlite3_bind_int(room, 5, r);
        sqlite3_step(room);
        sqlite3_reset(room);
        if (c + 1 < columns) add_edge(area, id, "e", area, room_id(c + 1, r), 0);
        if (c > 0) add_edge(area, id, "w", area, room_id(c - 1, r), 1);
        if (c % 2 == 0 && r > 0) add_edge(area, id, "n", area, room_id(c, r - 1), 0);
        if (c % 2 == 0 && r + 1 < rows) add_edge(area, id, "s", area, room_id(c, r + 1), 1);
      }
    }
    if (a + 1 < areas) {
      add_edge(area, room_id(columns - 1, 25), "e", area_name(a + 1), room_id(0, 25), 0);
      add_edge(area_name(a + 1), room_id(0, 25), "w", area, room_id(columns - 1, 25), 1);
    }
  }
  sqlite3_finalize(room);
  sqlite3_finalize(edge);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct Generated {
  fs::path disk;   // a folder on the disk
  fs::path tmpfs;  // the same map in memory-backed storage, where the machine has it
  Generated() {
    std::random_device seed;
    std::string tag = "brask-map-bench-" + std::to_string(seed());
    disk = fs::temp_directory_path() / tag;
    fs::create_directories(disk);
    generate(disk / "world.db");
    if (fs::is_directory("/dev/shm")) {
      tmpfs = fs::path("/dev/shm") / tag;
      fs::create_directories(tmpfs);
      fs::copy_file(disk / "world.db", tmpfs / "world.db");
    }
  }
  ~Generated() {
    std::error_code ec;
    fs::remove_all(disk, ec);
    if (!tmpfs.empty()) fs::remove_all(tmpfs, ec);
  }
};

Generated& generated() {
  static Generated g;
  return g;
}

map::Place place_in(const fs::path& folder) {
  return {[folder](std::string_view key) -> base::Result<fs::path> { return folder / (std::string(key) + ".db"); },
          [folder](std::string_view key) -> base::Result<fs::path> { return folder / std::string(key); }};
}

// Ten areas apart: a 399-step route that crosses nine area borders.
const map::PathArgs far_route{"world", area_name(0), room_id(0, 25), area_name(9), room_id(columns - 1, 25)};
// Beyond the 500-step bound: the search runs out at depth 500.
const map::PathArgs too_far{"world", area_name(0), room_id(0, 0), area_name(49), room_id(columns - 1, rows - 1)};

void check(const base::Result<std::string>& answer, benchmark::State& state) {
  if (!answer) state.SkipWithError(answer.error().c_str());
}

void BM_PathFirstCall(benchmark::State& state) {
  map::Place place = place_in(generated().disk);
  for (auto _ : state) {
    base::Locked<map::Databases> maps{"maps"};
    check(answered::map_areas(maps, place, "world"), state);  // opened, no routes cached yet
    auto start = std::chrono::steady_clock::now();
    auto route = answered::map_path(maps, place, far_route);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    check(route, state);
  }
}
BENCHMARK(BM_PathFirstCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PathCached(benchmark::State& state, const map::PathArgs& args) {
  map::Place place = place_in(generated().disk);
  base::Locked<map::Databases> maps{"maps"};
  check(answered::map_path(maps, place, args), state);
  for (auto _ : state) {
    auto route = answered::map_path(maps, place, args);
    check(route, state);
    benchmark::DoNotOptimize(route);
  }
}
BENCHMARK_CAPTURE(BM_PathCached, far_399_steps, far_route)
    ->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_PathCached, beyond_500_steps, too_far)
    ->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Area(benchmark::State& state) {
  map::Place place = place_in(generated().disk);
  base::Locked<map::Databases> maps{"maps"};
  for (auto _ : state) {
    auto graph = answered::map_area(maps, place, {"world", area_name(17)});
    check(graph, state);
    benchmark::DoNotOptimize(graph);
  }
}
BENCHMARK(BM_Area)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Areas(benchmark::State& state) {
  map::Place place = place_in(generated().disk);
  base::Locked<map::Databases> maps{"maps"};
  for (auto _ : state) check(answered::map_areas(maps, place, "world"), state);
}
BENCHMARK(BM_Areas)->Unit(benchmark::kMillisecond);

// The 99th percentile of one statistic's repetitions.
double p99(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted.empty() ? 0 : sorted[(sorted.size() - 1) * 99 / 100];
}

// The play loop: the player walks a known exit (the game reports the room, which is recorded
// again), then the map view asks for the route to a room about 300 steps away. One repetition is
// one step, so the median and p99 are per step.
void BM_PlayLoop(benchmark::State& state) {
  struct Walker {
    map::Place place = place_in(generated().disk);
    base::Locked<map::Databases> maps{"maps"};
    int column = 0;
    int heading = 1;
  };
  static Walker walker;
  const map::PathArgs route_args{"world", area_name(0), "", area_name(7), room_id(20, 25)};
  for (auto _ : state) {
    if (walker.column + walker.heading < 0 || walker.column + walker.heading >= columns) walker.heading = -walker.heading;
    const int from = walker.column, to = walker.column + walker.heading;
    const std::string id = room_id(to, 25);
    auto recorded = answered::map_record(walker.maps, walker.place,
                                    {"world", map::Room{id, "Room " + id + " of " + area_name(0), "", "", area_name(0)},
                                     room_id(from, 25), area_name(0), walker.heading > 0 ? "e" : "w",
                                     std::vector<std::string>{"e", "w"}});
    check(recorded, state);
    map::PathArgs args = route_args;
    args.from_id = id;
    auto route = answered::map_path(walker.maps, walker.place, args);
    check(route, state);
    if (route && *route == "null") state.SkipWithError("no route");
    walker.column = to;
  }
}
BENCHMARK(BM_PlayLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("p99", p99)
    ->ReportAggregatesOnly(true);

// A walk into new rooms of a new area: a room lookup, a placement, the room, the walked exit
// and the assumed way back, each its own commit.
void BM_Record(benchmark::State& state, bool on_tmpfs) {
  const fs::path& folder = on_tmpfs ? generated().tmpfs : generated().disk;
  if (folder.empty()) {
    state.SkipWithError("no tmpfs");
    return;
  }
  map::Place place = place_in(folder);
  base::Locked<map::Databases> maps{"maps"};
  std::string area = "Walk " + std::to_string(state.threads()) + (on_tmpfs ? " tmpfs" : " disk");
  check(answered::map_record(maps, place, {"world", map::Room{"0", "Start", "", "", area}, {}, {}, {}, {}}), state);
  long step = 0;
  for (auto _ : state) {
    std::string prev = std::to_string(step), next = std::to_string(step + 1);
    ++step;
    auto answer = answered::map_record(
        maps, place, {"world", map::Room{next, "Room " + next, "field", "A field.", area}, prev, area, "e", std::vector<std::string>{"w", "e"}});
    check(answer, state);
  }
}
BENCHMARK_CAPTURE(BM_Record, disk, false)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Record, tmpfs, true)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
