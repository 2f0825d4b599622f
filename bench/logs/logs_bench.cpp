/*
 * Measures what logging costs the code that logs: an event below the level, an event that is
 * admitted, and a bare add to the ring. The first two share one set of options, with a ring layer
 * and a console that prints nothing; only the second gives the pipeline a folder.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "logs/pipeline.hpp"
#include "logs/ring_layer.hpp"

namespace {

std::filesystem::path bench_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "brask-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real path afterwards.
  if (!::mkdtemp(templ.data())) std::abort();
  return templ;
}

logs::Options options(std::optional<std::filesystem::path> dir) {
  logs::Options o;
  o.dir = std::move(dir);
  o.colour = logs::Colour::off;
  o.console = [](std::string_view line) { benchmark::DoNotOptimize(line.data()); };
  o.layers.push_back(std::make_shared<logs::RingLayer>());
  return o;
}

// What a line of game output pays for a debug event while the level is info.
void FilteredOutEvent(benchmark::State& state) {
  logs::Pipeline p(options(std::nullopt));
  for (auto _ : state) p.event(logs::Level::debug, "brask::telnet", "option", {{{"opt", 201}}});
}
BENCHMARK(FilteredOutEvent);

// An admitted event: formatted twice (console, file), queued for the writer, added to the ring.
void AdmittedEventToFileAndRing(benchmark::State& state) {
  const auto dir = bench_dir();
  {
    // The inner block ends the span, then the pipeline it points to, before the folder is removed.
    logs::Pipeline p(options(dir));
    logs::Span session(&p, logs::Level::info, "brask::net", "session", {{"sid", 3u}});
    std::uint64_t i = 0;
    for (auto _ : state) {
      const logs::Field fields[] = {{"port", ++i}, logs::text("error", "connection reset")};
      p.event(logs::Level::info, "brask::net", "read failed", fields);
    }
    p.flush();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(AdmittedEventToFileAndRing);

void RingAddDistinct(benchmark::State& state) {
  diag::Ring ring(diag::Ring::Clock::now());
  std::uint64_t i = 0;
  for (auto _ : state) {
    diag::Entry e;
    e.level = "INFO";
    e.target = "brask::net";
    // Alternates a and b, so no entry repeats the one before it.
    e.message = (++i & 1) ? "a" : "b";
    ring.add(std::move(e), diag::Ring::Clock::now());
  }
}
BENCHMARK(RingAddDistinct);

}  // namespace
