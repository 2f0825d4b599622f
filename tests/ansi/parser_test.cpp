/*
 * Feeds byte strings to the parser and compares the handler calls it makes, written out as one log
 * string. The cases cover the parts of each sequence, the cap on collected strings, and input cut
 * between reads, where one parser has to carry its state from feed to feed.
 */
#include "ansi/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records every call as text, so one comparison checks order and content.
struct Recorder : ansi::Handler {
  std::string log;
  void print(std::string_view text) override { log += "p(" + std::string(text) + ")"; }
  void control(std::uint32_t code) override { log += "c(" + std::to_string(code) + ")"; }
  void csi(const ansi::Csi& s) override {
    log += "csi(" + std::string(s.intermediates) + ":";
    // A colon goes before a sub-parameter and a semicolon before other numbers except the first,
    // so `25;1:2::3` comes back as `25;1:2:0:3`, with the empty one as 0.
    for (std::size_t i = 0; i < s.count; ++i) log += (s.sub[i] ? ":" : i ? ";" : "") + std::to_string(s.numbers[i]);
    log += std::string(1, s.final) + ")";
  }
  void esc(std::string_view intermediates, char final) override {
    log += "esc(" + std::string(intermediates) + final + ")";
  }
  void osc(std::string_view text) override { log += "osc(" + std::to_string(text.size()) + ")"; }
  void dcs(std::string_view text) override { log += "dcs(" + std::string(text) + ")"; }
};

std::string parse(std::string_view input) {
  ansi::Parser parser;
  Recorder r;
  parser.feed(input, r);
  return r.log;
}

TEST(AnsiParser, HandsOverSequencesWithTheirParts) {
  EXPECT_EQ(parse("\x1B[?25;1:2::3h"), "csi(?:25;1:2:0:3h)");
  EXPECT_EQ(parse("\x1B[99999m"), "csi(:65535m)");
  // The literal is split because the hex escape would otherwise take the 7 as another digit.
  EXPECT_EQ(parse("\x1B(B\x1B" "7"), "esc((B)esc(7)");
  EXPECT_EQ(parse("\x1B[1\x07;2m"), "c(7)csi(:1;2m)");
  EXPECT_EQ(parse("\x1B]0;t\x1B\\x"), "osc(3)esc(\\)p(x)");
  // BEL ends an OSC but is plain content in a DCS, which runs on to the string terminator.
  EXPECT_EQ(parse("\x1BPq\x07z\x1B\\"), "dcs(q\x07z)esc(\\)");
  EXPECT_EQ(parse("\x1B_apc\x1B\\\x1B^pm\x07still\x1B\\"), "esc(\\)esc(\\)");
  EXPECT_EQ(parse("\x1B[1;2<m\x1B[1 q"), "csi( :1q)");  // a marker after parameters voids the sequence
  EXPECT_EQ(parse("a\xC2\x85" "b"), "p(a)c(133)p(b)");
  EXPECT_EQ(parse("\x1B[1\xC2\x9B;2m"), "c(155)csi(:1;2m)");
}

TEST(AnsiParser, CollectedStringsAreBounded) {
  EXPECT_EQ(parse("\x1B]" + std::string(100000, 'a') + "\x07"), "osc(" + std::to_string(ansi::max_string_bytes) + ")");
  ansi::Parser parser;
  Recorder r;
  parser.feed("\x1B]0;ti", r);
  parser.feed("tle\x07", r);
  // `0;ti` and `tle` join into the 7 bytes of `0;title`.
  EXPECT_EQ(r.log, "osc(7)");
}

TEST(AnsiParser, CharacterCutBetweenReadsArrivesWhole) {
  ansi::Parser parser;
  Recorder r;
  parser.feed("x\xE4", r);
  parser.feed("\xB8", r);
  parser.feed("\xAD\xC2", r);
  parser.feed("\x9B", r);
  // The three bytes E4 B8 AD are printed together once the last has arrived, and C2 9B decodes to
  // control 155.
  EXPECT_EQ(r.log, "p(x)p(\xE4\xB8\xAD)c(155)");
}

}  // namespace
