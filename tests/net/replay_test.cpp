#include "net/replay.hpp"

#include <gtest/gtest.h>

#include "json/codec.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read(const std::string& name) {
  std::ifstream in(std::string(BRASK_SOURCE_DIR) + "/tests/net/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string without_last_line(const std::string& text) {
  const auto end = text.rfind('\n', text.size() - 2);
  return text.substr(0, end == std::string::npos ? 0 : end + 1);
}

// The golden file is the tool's output for a recorded session: negotiation, CHARSET, GMCP, an
// MCCP2 stream with 16, 256 and true colours, a prompt, plain text after the stream.
TEST(Replay, MatchesTheGoldenPrintout) {
  const std::string input = read("session.bin"), golden = read("session.golden");
  ASSERT_FALSE(input.empty());
  const auto r = net::replay(input, net::replay_default_chunk, std::nullopt);
  EXPECT_EQ(r.out, golden);
  EXPECT_EQ(r.log,
            "INFO brask::telnet: mccp2 enabled\nINFO brask::telnet: the game ended its compressed stream\n"
            "INFO brask::net: gmcp enabled\n");
  // Smaller reads give the same lines; only where the GMCP greeting falls among the replies moves.
  for (std::size_t chunk : {1, 2, 7, 64})
    EXPECT_EQ(without_last_line(net::replay(input, chunk, std::nullopt).out), without_last_line(golden)) << chunk;
}

TEST(Replay, EncodingLabelIsExplicitAndUnknownOnesWarn) {
  const auto koi = net::replay("\xC1\n", 8192, "koi8-r");
  EXPECT_NE(koi.out.find("\"text\":\"\u0430\""), std::string::npos);
  const auto bogus = net::replay("\xFF\xFB\x2A\xFF\xFA\x2A\x01;koi8-r\xFF\xF0", 8192, "bogus");
  EXPECT_EQ(bogus.log, "WARN brask::profiles: unknown encoding, reading as UTF-8 encoding=bogus\n");
  EXPECT_EQ(bogus.out, "fffd2afffa2a03fff0\n");  // locked to UTF-8: the offer is refused
}

// The rules' golden file: a kept and an unkept route, gags of one and of three lines, a prompt-only
// highlight, a send with captures, a delayed send and a delayed code job, a plain pattern.
TEST(Replay, RulesMatchTheirGoldenPrintout) {
  auto rules = json::from_text<std::vector<trigger::Trigger>>(read("rules.json"));
  ASSERT_TRUE(rules.ok()) << rules.error();
  const trigger::CompiledList triggers = trigger::compile(*rules);
  const auto r = net::replay(read("rules.bin"), net::replay_default_chunk, std::nullopt, triggers);
  EXPECT_EQ(r.out, read("rules.golden"));
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.lines, 13u);
  // Read a byte at a time, every line still reaches the page exactly once.
  const auto bytewise = net::replay(read("rules.bin"), 1, std::nullopt, triggers);
  auto shown = [](const std::string& out) {
    std::string lines;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      if (out.compare(at, 9, "{\"spans\":") == 0) lines += out.substr(at, end + 1 - at);
    return lines;
  };
  EXPECT_EQ(shown(bytewise.out), shown(r.out));
}

}  // namespace
