// Importing an older map folder: 100,000 rooms and 99,999 exits in 10 area files, into a new map
// file on disk, as a world's first map command starts it. The counter is rooms imported per second.

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "map/legacy.hpp"
#include "map/store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int area_files = 10;
constexpr int rooms_per_area = 10'000;

// One room after another in a line, each file's last room leading into the next file's first.
void write_folder(const fs::path& folder) {
  fs::create_directories(folder);
  for (int a = 0; a < area_files; ++a) {
    std::string area = "Area " + std::to_string(a);
    std::string text = "{\"area\":\"" + area + "\",\"rooms\":{";
    for (int r = 0; r < rooms_per_area; ++r) {
      if (r) text += ',';
      std::string id = std::to_string(r);
      text += "\"" + id + "\":{\"id\":\"" + id + "\",\"name\":\"Room " + id + " of " + area +
              "\",\"desc\":\"A plain room with nothing in it.\",\"x\":" + id + ",\"y\":0,\"z\":0}";
    }
    text += "},\"edges\":[";
    bool first = true;
    for (int r = 0; r < rooms_per_area; ++r) {
      const bool last = r + 1 == rooms_per_area;
      if (last && a + 1 == area_files) break;
      if (!first) text += ',';
      first = false;
      text += "{\"from\":\"" + std::to_string(r) + "\",\"dir\":\"e\",\"to\":\"" + (last ? "0" : std::to_string(r + 1)) +
              "\"" + (last ? ",\"toArea\":\"Area " + std::to_string(a + 1) + "\"" : std::string()) + "}";
    }
    text += "]}";
    std::ofstream(folder / ("area" + std::to_string(a) + ".json"), std::ios::binary) << text;
  }
}

fs::path scratch() {
  std::random_device seed;
  fs::path dir = fs::temp_directory_path() / ("brask-legacy-bench-" + std::to_string(seed()));
  fs::create_directories(dir);
  return dir;
}

void BM_ImportLegacyFolder(benchmark::State& state) {
  const fs::path dir = scratch();
  write_folder(dir / "old");
  std::atomic<std::size_t> rooms{0};
  const std::atomic<bool> stop{false};
  int run = 0;
  for (auto _ : state) {
    // The import takes the folder away once it is in: a fresh copy each time.
    state.PauseTiming();
    const fs::path file = dir / ("map" + std::to_string(run) + ".db");
    const fs::path folder = dir / ("old" + std::to_string(run++));
    fs::copy(dir / "old", folder);
    state.ResumeTiming();
    auto imported = map::import_legacy(file, folder, stop, rooms);
    if (!imported) throw std::runtime_error(imported.error());
  }
  state.counters["rooms_per_s"] = benchmark::Counter(static_cast<double>(rooms.load()), benchmark::Counter::kIsRate);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportLegacyFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

