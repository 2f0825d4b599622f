// brask-replay [--chunk N] [--encoding LABEL] [FILE]: raw server bytes from FILE or standard input
// through the session's chunk handling; see net/replay.hpp for what it prints.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "net/replay.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: brask-replay [--chunk N] [--encoding LABEL] [FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t chunk = net::replay_default_chunk;
  std::optional<std::string> label;
  std::optional<std::string> file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--chunk" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n == 0) return usage();
      chunk = n;
    } else if (arg == "--encoding" && i + 1 < argc) {
      label = argv[++i];
    } else if (file || (arg.size() > 1 && arg[0] == '-')) {
      return usage();
    } else {
      file = arg;
    }
  }

  std::string input;
  if (file && *file != "-") {
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "brask-replay: cannot read %s\n", file->c_str());
      return 1;
    }
    input.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    std::ostringstream all;
    all << std::cin.rdbuf();
    input = all.str();
  }

  const net::Replayed r = net::replay(input, chunk, label);
  std::fwrite(r.log.data(), 1, r.log.size(), stderr);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  return 0;
}
