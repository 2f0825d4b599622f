/*
 * Checks how a typed line becomes the commands to send. All but the last check go through one
 * helper that passes false for the echo flag, and each compares the whole result: a list of
 * commands, a refusal with its message, or the raw text. A line that reads as a speedwalk is
 * expanded into steps, and one that does not falls back to splitting at the separator.
 */
#include <gtest/gtest.h>

#include "input/expand.hpp"

using namespace input;

namespace {

TypedLine expand(std::string_view text, InputCfg cfg = {}, std::uint32_t stack_cap = 100,
                 std::uint32_t walk_cap = 300) {
  return expand_typed(text, false, cfg, stack_cap, walk_cap);
}

Lines lines(std::vector<std::string> commands) { return Lines{std::move(commands)}; }

std::vector<std::string> repeat(const std::string& step, int n) { return std::vector<std::string>(n, step); }

}  // namespace

TEST(TypedLine, StackingWithTheDefaultSeparator) {
  struct Case {
    const char* text;
    std::vector<std::string> commands;
  };
  // A doubled separator stands for one literal separator and pairs are taken from the left, so in
  // "say a;;;b" the first two give ";" and the third splits. Blank pieces are dropped, as in "
  // ;a", but a wholly blank line is kept as typed.
  const Case cases[] = {
      {"n;s", {"n", "s"}},
      {"say a;;b", {"say a;b"}},
      {"say a;;;b", {"say a;", "b"}},
      {"n;;say hi;;look;s", {"n;say hi;look", "s"}},
      {"look ; north", {"look", "north"}},
      {";", {";"}},
      {"", {""}},
      {"   ", {"   "}},
      {"a;;", {"a;"}},
      {";;;", {";"}},
      // A line that opens with the separator keeps it on its first command.
      {";'s hat falls off", {";'s hat falls off"}},
      {";a;b", {";a", "b"}},
      {"; a ; b", {"; a", "b"}},
      {";;a", {";a"}},
      {" ;a", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text), TypedLine{lines(c.commands)}) << c.text;
}

TEST(TypedLine, Speedwalks) {
  struct Case {
    const char* text;
    std::vector<std::string> commands;
  };
  std::vector<std::string> n3e2 = {"n", "n", "n", "e", "e"};
  // A count applies to the direction after it and defaults to one, so ".2ne" is two steps
  // northeast, not two north and one east.
  const Case cases[] = {
      {".3n2e", n3e2}, {".2ne", {"ne", "ne"}}, {".nw", {"nw"}}, {". 3n", {"n", "n", "n"}}, {".3n 2e", n3e2},
      {".ud", {"u", "d"}},
      // No speedwalks: sent through stacking as typed.
      {".3N", {".3N"}}, {".0n", {".0n"}}, {".3 n", {".3 n"}}, {".3", {".3"}}, {".x", {".x"}}, {".", {"."}},
      {".99999999999999999999n", {".99999999999999999999n"}},
      {".n;s", {".n", "s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text), TypedLine{lines(c.commands)}) << c.text;
}

TEST(TypedLine, CapsAtAndOverTheirLimits) {
  EXPECT_EQ(expand(".300n"), TypedLine{lines(repeat("n", 300))});
  EXPECT_EQ(expand(".301n"), TypedLine{Refused{"That speedwalk is over 300 steps; not sending it."}});
  EXPECT_EQ(expand(".200n200s"), TypedLine{Refused{"That speedwalk is over 300 steps; not sending it."}});
  // The trailing "x" is no direction, yet the line is refused rather than sent as typed: passing
  // the cap decides before the rest is read.
  EXPECT_EQ(expand(".400nx"), TypedLine{Refused{"That speedwalk is over 300 steps; not sending it."}});

  std::string hundred, hundred_one;
  for (int i = 0; i < 100; ++i) hundred += (i ? ";" : "") + std::string("x");
  hundred_one = hundred + ";x";
  EXPECT_EQ(expand(hundred), TypedLine{lines(repeat("x", 100))});
  EXPECT_EQ(expand(hundred_one), TypedLine{Refused{"That line stacks into more than 100 commands; not sending it."}});
  // The number in the message follows the cap passed in, here 2 against three commands.
  EXPECT_EQ(expand("a;b;c", {}, 2), TypedLine{Refused{"That line stacks into more than 2 commands; not sending it."}});
}

TEST(TypedLine, OtherSettingsAndTheRawPath) {
  EXPECT_EQ(expand(".3n", InputCfg{";", ""}), TypedLine{lines({".3n"})});
  EXPECT_EQ(expand("  a;b  ", InputCfg{"", "."}), TypedLine{lines({"  a;b  "})});
  // A longer separator matches only as a whole, so the single "&" stays text.
  EXPECT_EQ(expand("a&&b&c", InputCfg{"&&", "."}), TypedLine{lines({"a", "b&c"})});
  EXPECT_EQ(expand("a&&&&b", InputCfg{"&&", "."}), TypedLine{lines({"a&&b"})});
  EXPECT_EQ(expand("&&x&&y", InputCfg{"&&", "."}), TypedLine{lines({"&&x", "y"})});
  // Stacking off keeps softcode as typed.
  EXPECT_EQ(expand("@va me=$go *:;;%0;[u(me/x)]", InputCfg{"", "."}), TypedLine{lines({"@va me=$go *:;;%0;[u(me/x)]"})});
  EXPECT_EQ(expand("#walk 2n", InputCfg{";", "#walk"}), TypedLine{lines({"n", "n"})});
  // While the server echoes, a password is sent whole, separators and prefix included.
  EXPECT_EQ(expand_typed(".3n;secret;;x", true, {}, 100, 300), TypedLine{Raw{".3n;secret;;x"}});
}
