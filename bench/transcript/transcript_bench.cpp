// Transcript writing alone (batches of 100 lines of 80 bytes, time prefix on, into a real file),
// and line processing with the connection's event sink with and without a transcript, so the
// cost a transcript adds to the loop's line rate shows beside it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "net/chunker.hpp"
#include "net/out.hpp"
#include "transcript/transcript.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t lines_per_batch = 100;

struct Folder {
  fs::path path;
  Folder() {
    std::string templ = (fs::temp_directory_path() / "brask-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    path = templ;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // Keeps the disk use of a long run small; the writer appends, so it carries on at the new end.
  void empty_files() {
    for (const auto& entry : fs::directory_iterator(path)) fs::resize_file(entry.path(), 0);
  }
};

std::vector<model::Line> batch() {
  std::vector<model::Line> lines;
  for (std::size_t i = 0; i < lines_per_batch; ++i) {
    std::string text = "The goblin hits you with a rusty dagger for " + std::to_string(i) + " damage. ";
    text.resize(80, '.');
    lines.push_back(model::Line::plain(std::move(text)));
  }
  return lines;
}

void BM_TranscriptWrite(benchmark::State& state) {
  Folder folder;
  transcript::Transcript t(folder.path, true);
  const auto lines = batch();
  std::size_t batches = 0;
  for (auto _ : state) {
    auto written = t.write(lines);
    benchmark::DoNotOptimize(written);
    if (++batches % 1000 == 0) {
      state.PauseTiming();
      folder.empty_files();
      state.ResumeTiming();
    }
  }
  const double count = static_cast<double>(state.iterations() * lines_per_batch);
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
  state.counters["ns_per_line"] =
      benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_TranscriptWrite);

// Arg 0: no transcript; 1: a transcript with the time prefix. The loop's road from the bytes of a
// read on (telnet, character set, ANSI, line processing, events written as JSON), without the socket.
void BM_LoopLinesWithTranscript(benchmark::State& state) {
  Folder folder;
  std::size_t delivered = 0;
  shell::Channel page(std::make_shared<shell::Channel::State>([&](std::string json) { delivered += json.size(); }, nullptr));
  std::unique_ptr<transcript::Transcript> kept;
  if (state.range(0)) kept = std::make_unique<transcript::Transcript>(folder.path, true);
  net::Out out(page, std::move(kept));
  auto charset = std::make_shared<net::Charset>();
  net::Chunker chunker(charset, net::Feeds{}, net::Chunker::Options{true});
  net::LineProcessor processor(
      net::LineProcessor::Cells{std::make_shared<base::Locked<trigger::CompiledList>>("triggers"),
                                std::make_shared<base::Locked<trigger::CompiledList>>("aliases"), charset},
      out, std::make_unique<net::NoScripts>());
  // 100 coloured lines of 80 characters a read, as a busy fight scrolls.
  std::string read;
  for (std::size_t i = 0; i < lines_per_batch; ++i) {
    std::string text = "The goblin hits you with a rusty dagger for " + std::to_string(i) + " damage. ";
    text.resize(80 - 4, '.');
    read += "\x1b[31m" + text.substr(0, 10) + "\x1b[0m" + text.substr(10) + "\r\n";
  }
  const auto now = net::Clock::now();
  std::size_t batches = 0;
  for (auto _ : state) {
    if (++batches % 1000 == 0) {
      state.PauseTiming();
      folder.empty_files();
      state.ResumeTiming();
    }
    net::ChunkResult result = net::run_chunk(chunker, read);
    if (result.decoded) {
      auto sends = processor.process(std::move(result.decoded->lines));
      processor.finish(std::move(result.decoded->pending), now);
      benchmark::DoNotOptimize(sends);
    }
  }
  benchmark::DoNotOptimize(delivered);
  const double count = static_cast<double>(state.iterations() * lines_per_batch);
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
  state.counters["lines_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopLinesWithTranscript)->Arg(0)->Arg(1);

}  // namespace
