// The whole road of a chunk: telnet with MCCP2, the decoder picked by the first byte, the screen,
// then line processing with no rules or with a fixed set that gags, holds, routes and sends; between
// the two parts of the input, the player's input may end the unfinished line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/chunker.hpp"
#include "net/line_processor.hpp"

namespace {

struct Discard final : net::EventSink {
  void wire(net::Wire) override {}
  void transcript(const model::Line&) override {}
};

trigger::Trigger rule(std::string pattern, trigger::Action action, bool multiline = false) {
  trigger::Trigger t;
  t.id = t.name = pattern;
  t.pattern = std::move(pattern);
  t.multiline = multiline;
  t.action = std::move(action);
  return t;
}

const trigger::CompiledList& fixed_rules() {
  static const trigger::CompiledList list = trigger::compile({
      rule("a", trigger::Action::Gag{}),
      rule("^(.)\\n(.*)\\n\\1$", trigger::Action::Gag{}, true),
      rule("e(.)", trigger::Action::Route{"pane", false}),
      rule("o", trigger::Action::Route{"kept", true}),
      rule("(\\w+) (\\w+)", trigger::Action::Send{"%2 %1\n%<x>%%"}),
      rule("i", trigger::Action::Code{"x()"}),
      rule("u", trigger::Action::Highlight{4}),
  });
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto charset = std::make_shared<net::Charset>();
  charset->set(charset::all_encodings[data[0] % charset::all_encodings.size()], data[0] & 0x80);
  net::Chunker chunker(charset, net::Feeds{}, net::Chunker::Options{(data[1] & 1) != 0});
  Discard events;
  net::LineProcessor lines(
      net::LineProcessor::Cells{std::make_shared<base::Locked<trigger::CompiledList>>(
                                    "triggers", (data[1] & 2) ? fixed_rules() : trigger::CompiledList()),
                                std::make_shared<base::Locked<trigger::CompiledList>>("aliases"), charset},
      events, std::make_unique<net::NoScripts>());
  auto chunk = [&](std::string_view bytes) {
    net::ChunkResult result = net::run_chunk(chunker, bytes);
    if (result.decoded) {
      (void)lines.process(std::move(result.decoded->lines));
      lines.finish(std::move(result.decoded->pending), net::Clock::now());
    }
    (void)lines.switch_off_failing_rules();
  };
  chunk("\xFF\xFB\x56\xFF\xFB\x2A\xFF\xFB\x46\xFF\xFB\xC9");
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = input.empty() ? 0 : data[1] % (input.size() + 1);
  chunk(input.substr(0, cut));
  // The player's input ending whatever line the first part left unfinished.
  if (data[1] & 4)
    if (auto ended = chunker.end_pending()) {
      (void)lines.process(std::move(ended->lines));
      lines.finish(std::nullopt, net::Clock::now());
    }
  chunk(input.substr(cut));
  lines.release_all(chunker.pending());
  return 0;
}
