/*
 * Times three pieces of plugin handling: finding plugins on disk, deriving capabilities from Lua
 * source, and producing the built-in catalogue. The discovery benchmark writes its fixture tree
 * before the timed loop and its destructor deletes it afterwards, so every iteration reads the
 * same files. The capability benchmark works on a string held in memory.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalog.hpp"
#include "plugin/digest.hpp"
#include "plugin/discover.hpp"

namespace fs = std::filesystem;

namespace {

// A plugin root of `count` plugins, each with a manifest of 20 code triggers, an entry file,
// a panel and two locale tables: roughly what a user with many shared plugins has.
struct Root {
  fs::path path;
  explicit Root(int count) {
    // The process id keeps concurrent runs apart, but two Roots in one process share this path and
    // must not be alive together.
    path = fs::temp_directory_path() / ("brask-plugin-bench-" + std::to_string(::getpid()));
    fs::remove_all(path);
    for (int i = 0; i < count; ++i) {
      auto dir = path / ("p" + std::to_string(i));
      fs::create_directories(dir / "locales");
      std::string triggers;
      for (int t = 0; t < 20; ++t) {
        if (t) triggers += ",";
        // The j delimiter is needed because the pattern contains )" and would end a plain raw
        // string. JSON decoding then turns \\d into \d.
        triggers += R"j({"id":"t)j" + std::to_string(t) + R"j(","name":"T","pattern":"^x (\\d+)",)j"
                    R"j("action":{"kind":"code","source":"Echo(matches[2]) Send('look')"}})j";
      }
      std::ofstream(dir / "plugin.json")
          << R"({"id":"p)" << i << R"(","name":"Plugin )" << i
          << R"(","version":"1","lua":"plugin.lua","panel":{"title":"T","html":"panel.html"},)"
          << R"("rules":{"triggers":[)" << triggers << "]}}";
      // The dashes form one long Lua comment, so the Gmcp call must start on a new line.
      std::ofstream(dir / "plugin.lua") << std::string(20'000, '-') << "\nGmcp('Char.Vitals')\n";
      std::ofstream(dir / "panel.html") << "<div id=gauges></div>";
      std::ofstream(dir / "locales" / "en.json") << R"({"a":"A","b":"B","c":"C"})";
      std::ofstream(dir / "locales" / "de.json") << R"({"a":"A","b":"B","c":"C"})";
    }
  }
  ~Root() { fs::remove_all(path); }
};

void DiscoverRoot(benchmark::State& state) {
  Root root(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = plugin::discover(root.path);
    // A rejected plugin would make discovery look faster than it is, so a wrong count ends the run
    // as an error.
    if (list.plugins.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("a fixture plugin did not load");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DiscoverRoot)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void DeriveCapabilities(benchmark::State& state) {
  // Worst case: names that almost match everywhere, so every search runs to the end.
  std::string lua;
  while (lua.size() < static_cast<std::size_t>(state.range(0))) lua += "SendX EchoY DbZ GmcpA ";
  for (auto _ : state) benchmark::DoNotOptimize(plugin::derive_caps(lua));
  // The 22-byte phrase overshoots the requested size (65,538 bytes for 65,536), so throughput uses
  // the real length.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(lua.size()));
}
BENCHMARK(DeriveCapabilities)->Arg(64 << 10)->Arg(2 << 20);

void ParseBuiltInCatalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(catalog::all());
}
BENCHMARK(ParseBuiltInCatalogue);

}  // namespace
