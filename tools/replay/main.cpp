// brask-replay [--chunk N] [--encoding LABEL] [--triggers FILE] [--stats] [FILE]: raw server bytes
// from FILE or standard input through the session's chunk handling and line processing, with the
// triggers of a JSON array of trigger records; see net/replay.hpp for what it prints. --stats
// writes the lines, the seconds and the lines per second to standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "json/codec.hpp"
#include "net/replay.hpp"
#include "trigger/engine.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: brask-replay [--chunk N] [--encoding LABEL] [--triggers FILE] [--stats] [FILE]\n");
  return 2;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t chunk = net::replay_default_chunk;
  std::optional<std::string> label;
  std::optional<std::string> file;
  std::optional<std::string> triggers_file;
  bool stats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--chunk" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n == 0) return usage();
      chunk = n;
    } else if (arg == "--encoding" && i + 1 < argc) {
      label = argv[++i];
    } else if (arg == "--triggers" && i + 1 < argc) {
      triggers_file = argv[++i];
    } else if (arg == "--stats") {
      stats = true;
    } else if (file || (arg.size() > 1 && arg[0] == '-')) {
      return usage();
    } else {
      file = arg;
    }
  }

  trigger::CompiledList triggers;
  if (triggers_file) {
    const auto text = read_file(*triggers_file);
    if (!text) {
      std::fprintf(stderr, "brask-replay: cannot read %s\n", triggers_file->c_str());
      return 1;
    }
    auto records = json::from_text<std::vector<trigger::Trigger>>(*text);
    if (!records) {
      std::fprintf(stderr, "brask-replay: %s: %s\n", triggers_file->c_str(), records.error().c_str());
      return 1;
    }
    triggers = trigger::compile(*records);
    // Matching as a running session does once the prefilter is ready.
    triggers.wait_for_prefilter();
  }

  std::string input;
  if (file && *file != "-") {
    auto text = read_file(*file);
    if (!text) {
      std::fprintf(stderr, "brask-replay: cannot read %s\n", file->c_str());
      return 1;
    }
    input = std::move(*text);
  } else {
    std::ostringstream all;
    all << std::cin.rdbuf();
    input = all.str();
  }

  const auto started = std::chrono::steady_clock::now();
  const net::Replayed r = net::replay(input, chunk, label, triggers);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fwrite(r.log.data(), 1, r.log.size(), stderr);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  if (stats)
    std::fprintf(stderr, "%zu lines in %.3f s: %.0f lines/s\n", r.lines, took.count(),
                 took.count() > 0 ? static_cast<double>(r.lines) / took.count() : 0.0);
  return 0;
}
