// Throughput of the road from socket bytes to released lines, on a generated session: lines of
// about 80 bytes mixing 16-colour, 256-colour and true-colour SGR, some prompts and IAC escapes.
// Bytes are counted in the uncompressed telnet stream.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>

#include "ansi/screen.hpp"
#include "charset/charset.hpp"
#include "net/chunker.hpp"
#include "outbox/outbox.hpp"
#include "telnet/telnet.hpp"

namespace {

// Slices are cut at this size whatever they contain, so a colour sequence, an IAC pair or a
// multi-byte character can straddle two reads and has to be carried over by the layer under test.
// substr shortens the last slice.
constexpr std::size_t read_size = 8192;

// Built once, on the first call, then shared by reference. The fixed seed keeps the text
// repeatable, so timings of separate runs can be compared.
const std::string& corpus() {
  static const std::string text = [] {
    std::mt19937 rng(42);
    const char* words[] = {"the", "goblin", "swings", "at", "you", "and", "misses", "a", "torch", "flickers",
                           "north", "gate", "caf\u00E9", "\u00FCber", "gold", "coins"};
    std::string out;
    while (out.size() < 4 * 1024 * 1024) {
      std::string line;
      switch (rng() % 3) {
        case 0: line += "\x1B[1;3" + std::to_string(rng() % 8) + "m"; break;
        case 1: line += "\x1B[38;5;" + std::to_string(rng() % 256) + "m"; break;
        default:
          line += "\x1B[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
                  std::to_string(rng() % 256) + "m";
      }
      while (line.size() < 60) line += std::string(words[rng() % 16]) + " ";
      line += "\x1B[0m";
      // A doubled 0xFF is telnet's escape for one 0xFF data byte. It goes in before the padding,
      // so it leaves the line length alone: at most 74 bytes stand here before the dots fill up to
      // 78.
      if (rng() % 20 == 0) line += "\xFF\xFF";
      while (line.size() < 78) line += ".";
      // About one line in 25 is a prompt, ended by IAC GA with no line break, which makes it 82
      // bytes instead of 80.
      if (rng() % 25 == 0)
        line += "> \xFF\xF9";
      else
        line += "\r\n";
      out += line;
    }
    return out;
  }();
  return text;
}

const std::string& compressed_corpus() {
  static const std::string z = [] {
    const std::string& text = corpus();
    std::string out(compressBound(text.size()), '\0');
    // Goes in as the room available and comes back as the compressed length. compressBound gives
    // zlib's worst case, so the buffer can hold whatever this text compresses to.
    uLongf size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    // Without the cut, the unused zero bytes of the buffer would follow the end of the zlib
    // stream.
    out.resize(size);
    // Agree to MCCP2 and start the stream, as a server does.
    return std::string("\xFF\xFB\x56\xFF\xFA\x56\xFF\xF0") + out;
  }();
  return z;
}

// The whole road: telnet, UTF-8, the screen, then each line through the outbox.
void run_pipeline(benchmark::State& state, const std::string& stream) {
  for (auto _ : state) {
    // The compressed stream opens with its own uncompressed handshake, so each pass needs a
    // chunker with nothing left over from the last one.
    auto charset = std::make_shared<net::Charset>();
    net::Chunker chunker(charset, net::Feeds{}, net::Chunker::Options{true});
    outbox::Outbox box;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      net::ChunkResult r = net::run_chunk(chunker, std::string_view(stream).substr(at, read_size));
      if (r.error) state.SkipWithError(r.error->c_str());
      if (!r.decoded) continue;
      for (auto& line : r.decoded->lines) box.push_server(std::move(line));
      lines += box.release(0).size();
    }
    benchmark::DoNotOptimize(lines);
  }
  // The compressed run also counts the corpus, not its own shorter stream, so its rate can be set
  // beside BM_Pipeline's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_Pipeline(benchmark::State& state) { run_pipeline(state, corpus()); }
void BM_PipelineMccp2(benchmark::State& state) { run_pipeline(state, compressed_corpus()); }

void BM_Telnet(benchmark::State& state) {
  const std::string& stream = corpus();
  std::string data, reply;
  for (auto _ : state) {
    telnet::Telnet t;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      data.clear();
      benchmark::DoNotOptimize(t.feed(std::string_view(stream).substr(at, read_size), data, reply));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_Decoder(benchmark::State& state) {
  const auto encoding = static_cast<charset::Encoding>(state.range(0));
  std::string bytes;
  // Text the encoding can hold: CJK where it has it, Latin letters otherwise.
  if (charset::encode("\u4E2D\u6587 text " + std::string(40, 'a'), encoding, bytes))
    (void)charset::encode("caf\u00E9 \u00FCber " + std::string(40, 'a'), encoding, bytes);
  std::string input;
  while (input.size() < 1024 * 1024) input += bytes;
  std::string out;
  for (auto _ : state) {
    charset::Decoder d(encoding);
    // One decoder serves the whole pass because reads split characters. In UTF-8 the CJK text is
    // 52 bytes long, so the cut at 16384 falls 4 bytes into a copy, inside its second character.
    for (std::size_t at = 0; at < input.size(); at += read_size) {
      out.clear();
      benchmark::DoNotOptimize(d.decode(std::string_view(input).substr(at, read_size), out));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetLabel(std::string(charset::name(encoding)));
}

// The screen gets the corpus as it is, including the IAC bytes that the telnet layer handles first
// in the full pipeline.
void BM_Screen(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    ansi::Screen screen;
    for (std::size_t at = 0; at < text.size(); at += read_size) {
      screen.feed(std::string_view(text).substr(at, read_size));
      benchmark::DoNotOptimize(screen.take_lines());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineMccp2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Telnet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decoder)
    ->Arg(static_cast<int>(charset::Encoding::Utf8))
    ->Arg(static_cast<int>(charset::Encoding::Windows1252))
    ->Arg(static_cast<int>(charset::Encoding::Gb18030))
    ->Arg(static_cast<int>(charset::Encoding::ShiftJis))
    ->Unit(benchmark::kMillisecond);
