/*
 * Checks how the screen turns text with escape sequences into styled lines. The render overloads
 * flatten a result into one string, so a single comparison covers text, spans, styles, line ends
 * and the unfinished line. A table of cases runs through two tests, one feeding the input whole
 * and one cutting it at every position. The later tests cover size caps and prompt marks that
 * arrive between two pieces of text.
 */
#include "ansi/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::Line;

// Gives the index, or `r,g,b`, or an empty string when the colour is neither of the two.
std::string render(const model::Color& c) {
  if (auto* i = std::get_if<model::IndexedColor>(&c)) return std::to_string(i->i);
  if (auto* r = std::get_if<model::RgbColor>(&c))
    return std::to_string(r->r) + "," + std::to_string(r->g) + "," + std::to_string(r->b);
  return "";
}

// One comparison checks everything: spans as {fg/bg flags}text, lines separated by newlines.
std::string render(const Line& line) {
  std::string out = line.prompt ? "P:" : "";
  for (const auto& span : line.spans) {
    const auto& s = span.style;
    // Colours come before the flags: bold with colour 1 is `1/B`, bold alone is `/B`.
    std::string style = render(s.fg) + "/" + render(s.bg);
    if (s.bold) style += "B";
    if (s.dim) style += "D";
    if (s.italic) style += "I";
    if (s.underline) style += "U";
    if (s.reverse) style += "R";
    // A bare `/` means no colour and no flag, so a plain span shows as `{}`, which still marks
    // where it starts.
    out += "{" + (style == "/" ? std::string() : style) + "}" + span.text;
  }
  return out;
}

std::string render(ansi::Screen& screen) {
  std::string out;
  for (const auto& line : screen.take_lines()) out += render(line) + "\n";
  // No line feed follows, which tells an unfinished `foo` (`pending {}foo`) from a finished one
  // (`{}foo` and a line feed).
  if (auto pending = screen.pending()) out += "pending " + render(*pending);
  return out;
}

std::string run(std::string_view input) {
  ansi::Screen screen;
  screen.feed(input);
  return render(screen);
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};
// GoogleTest calls this to print a parameter; giving the name keeps raw control bytes out of its
// messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScreenCase : public testing::TestWithParam<Case> {};

TEST_P(ScreenCase, GivesTheLines) { EXPECT_EQ(run(GetParam().input), GetParam().expected); }

TEST_P(ScreenCase, SameLinesWhereverTheTextIsCut) {
  const std::string& input = GetParam().input;
  // Runs up to and including `input.size()`, so the first and last cuts pass one empty piece,
  // while others fall inside escape sequences and multi-byte characters. A fresh screen for each
  // cut keeps style from carrying over.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    ansi::Screen screen;
    screen.feed(std::string_view(input).substr(0, cut));
    screen.feed(std::string_view(input).substr(cut));
    ASSERT_EQ(render(screen), GetParam().expected) << "cut at " << cut;
  }
  ansi::Screen screen;
  for (char c : input) screen.feed(std::string_view(&c, 1));
  EXPECT_EQ(render(screen), GetParam().expected);
}

const std::string e = "\x1B";

// Tab stops lie every 8 characters: `a` and a tab give 7 spaces, and three multi-byte characters
// give 5. Colour numbers are taken modulo 256, so 300 becomes 44. With semicolons, a truecolour
// that lacks a number uses up what is there, so `38;2;1;2` sets neither bold nor dim. With colons
// the group is closed: the three numbers after the 2 are the colour, or the last three when a
// colour space precedes them, and a short group leaves its neighbours in force. U+0085 inside a
// sequence leaves it intact, while U+00A0 voids it.
INSTANTIATE_TEST_SUITE_P(
    Sgr, ScreenCase,
    testing::Values(
        Case{"CarriageReturnDropped", "abc\r\n", "{}abc\n"},
        Case{"BackspaceErasesNothing", "ab\bc\n", "{}abc\n"},
        Case{"TabToTheNextStop", "a\tb\n", "{}a       b\n"},
        Case{"TabsBetweenWords", "tab\tseparated\tcolumns\n", "{}tab     separated       columns\n"},
        Case{"TabAtAStopIsAWholeStop", "\tx\n" "12345678\tx\n", "{}        x\n{}12345678        x\n"},
        Case{"TabCountsCharactersNotBytes", "\u00E9\u4E2D\U0001F600\tx\n", "{}\u00E9\u4E2D\U0001F600     x\n"},
        Case{"TabCountsTheWholeLineAcrossSpans", "abc" + e + "[1mde\tx\n", "{}abc{/B}de   x\n"},
        Case{"TabTakesTheStyleInForce", e + "[31mab\t" + e + "[0mc\n" + e + "[4mab" + e + "[0m\tc\n",
             "{1/}ab      {}c\n{/U}ab{}      c\n"},
        Case{"TabColumnsRestartOnEachLine", "abcdefghij\n\tx\n", "{}abcdefghij\n{}        x\n"},
        Case{"ControlsOtherThanTabTakeNoColumn", "a\x07\u0085\rb\tc\n", "{}ab      c\n"},
        Case{"TwoLineFeedsTwoEmptyLines", "\n\n", "\n\n"},
        Case{"ColourThenReset", e + "[31mred" + e + "[0m plain\n", "{1/}red{} plain\n"},
        Case{"EverySgrIsARunBoundary", "x" + e + "[0mx\n", "{}x{}x\n"},
        Case{"NoEmptySpans", e + "[1m" + e + "[0m\n", "\n"},
        Case{"StyleCarriesOverLines", e + "[31ma\nb\n", "{1/}a\n{1/}b\n"},
        Case{"BoldAndDimOffTogether", e + "[1;2mx" + e + "[22my\n", "{/BD}x{}y\n"},
        Case{"AllFlags", e + "[1;2;3;4;7mx" + e + "[23;24;27my\n", "{/BDIUR}x{/BD}y\n"},
        Case{"SixteenColours", e + "[37;40ma" + e + "[90;107mb" + e + "[39;49mc\n", "{7/0}a{8/15}b{}c\n"},
        Case{"Indexed256Wraps", e + "[38;5;300mx" + e + "[48;5;17my\n", "{44/}x{44/17}y\n"},
        Case{"TruecolourSemicolons", e + "[38;2;1;2;3;48;2;255;0;300mx\n", "{1,2,3/255,0,44}x\n"},
        Case{"ShortTruecolourChangesNothing", e + "[38;2;1;2mx\n", "{}x\n"},
        Case{"UnknownExtendedKindConsumesOne", e + "[38;7;31mx\n", "{1/}x\n"},
        Case{"ExtendedWithNothingAfter", e + "[1;38mx\n", "{/B}x\n"},
        Case{"ColonIndexed", e + "[38:5:196mx\n", "{196/}x\n"},
        Case{"ColonRgbWithEmptyColourSpace", e + "[38:2::255:0:0mx\n", "{255,0,0/}x\n"},
        Case{"ColonRgbWithoutColourSpace", e + "[48:2:1:2:3mx\n", "{/1,2,3}x\n"},
        Case{"ColonRgbWithColourSpaceId", e + "[38:2:9:10:20:30mx\n", "{10,20,30/}x\n"},
        Case{"ColonShortRgbIgnored", e + "[1;38:2:1:2;4mx\n", "{/BU}x\n"},
        Case{"ColonUnderlineStyles", e + "[4:3mx" + e + "[4:0my\n", "{/U}x{}y\n"},
        Case{"ColonSubParametersOfOtherCodesIgnored", e + "[1:0;31mx\n", "{1/B}x\n"},
        Case{"PrivateMarkerIgnored", e + "[?4mx\n", "{/U}x\n"},
        Case{"EmptyParameterIsZero", e + "[1mx" + e + "[my" + e + "[;1mz\n", "{/B}x{}y{/B}z\n"},
        Case{"OtherSequencesDoNotSplitRuns", "a" + e + "[K" + e + "[2J" + e + "[H" + e + "]0;title\x07" + "b\n", "{}ab\n"},
        Case{"OscEndedByStringTerminator", "a" + e + "]0;t" + e + "\\b\n", "{}ab\n"},
        Case{"DcsSosPmApcConsumed", "a" + e + "Pq#0;1\n" + e + "\\b" + e + "Xs" + e + "\\" + e + "^p" + e + "\\" + e + "_a\n" + e + "\\c\n", "{}abc\n"},
        Case{"LineFeedInsideCsi", e + "[3\n1mX\n", "\n{1/}X\n"},
        Case{"C1ControlInsideCsi", e + "[3\u00851mX\n", "{1/}X\n"},
        Case{"C1ControlInsideEscape", e + "\u0085[31mX\n", "{1/}X\n"},
        Case{"OtherCharacterVoidsCsi", e + "[3\u00A01mX\n", "{}X\n"},
        Case{"OtherCharacterEndsEscape", e + "\u00A0X" + e + "\xC2X\n", "{}\u00A0X\uFFFDX\n"},
        Case{"CancelAbortsSequence", e + "[31\x18mX\n", "{}mX\n"},
        Case{"DelStaysC1Dropped", "a\x7F\u0085\u009B" "b\n", "{}a\x7F" "b\n"},
        Case{"Utf8Text", "\u00E9\u4E2D\U0001F600\n", "{}\u00E9\u4E2D\U0001F600\n"},
        Case{"PendingKeepsStyleAndSpans", "foo" + e + "[1m", "pending {}foo"},
        Case{"PendingWithOpenRun", "foo" + e + "[1mbar", "pending {}foo{/B}bar"},
        Case{"StrayBytesBecomeReplacement", "a\xFF" "b\n", "{}a\uFFFD" "b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, OnlyTheFirst32NumbersArrive) {
  // Numbers 1 to 32 are all 1 and the 31 comes 33rd, so the line is bold but has no colour.
  std::string seq = e + "[";
  for (int i = 0; i < 32; ++i) seq += "1;";
  seq += "31mx\n";
  EXPECT_EQ(run(seq), "{/B}x\n");
  EXPECT_EQ(run(e + "[99999;1mx\n"), "{/B}x\n");  // 65,535 is no code
}

TEST(Screen, LongRunsEndTheLineAtTheRunCap) {
  ansi::Screen screen;
  screen.feed(std::string(70000, 'a'));
  auto lines = screen.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text().size(), 65536u);
  EXPECT_EQ(screen.pending()->text().size(), 4464u);

  ansi::Screen wide;
  std::string text;
  for (int i = 0; i < 22000; ++i) text += "\u4E2D";
  wide.feed(text);
  lines = wide.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  // 21,845 characters of 3 bytes make 65,535, one short of the cap; the next one is kept whole, so
  // the line ends at 65,538 bytes.
  EXPECT_EQ(lines[0].text().size(), 21846u * 3);
}

TEST(Screen, LinesSplitIntoManySpansEndAtTheLineCaps) {
  ansi::Screen spans;
  // Each SGR closes a run, so every pass adds one span of one character, and the last 10 spill
  // into the next line.
  for (std::size_t i = 0; i < ansi::max_line_spans + 10; ++i) spans.feed("x" + e + "[" + std::to_string(31 + i % 2) + "m");
  auto lines = spans.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].spans.size(), ansi::max_line_spans);
  EXPECT_EQ(spans.pending()->spans.size(), 10u);

  // An extended colour with nothing after it ends the walk of its codes, not the cap.
  ansi::Screen unfinished;
  for (std::size_t i = 0; i < ansi::max_line_spans + 10; ++i) unfinished.feed("x" + e + "[38m");
  lines = unfinished.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].spans.size(), ansi::max_line_spans);
  EXPECT_EQ(unfinished.pending()->spans.size(), 10u);

  ansi::Screen bytes;
  const std::string run(60000, 'y');
  // At 60,000 bytes each run stays under the 65,536 run cap, so it is the byte cap of the line
  // that ends it.
  for (int i = 0; i < 20; ++i) bytes.feed(run + e + "[1m");
  lines = bytes.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The byte that passes the cap still belongs to this line, hence the + 1, which the pending size
  // then lacks.
  EXPECT_EQ(lines[0].text().size(), ansi::max_line_bytes + 1);
  EXPECT_EQ(bytes.pending()->text().size(), 20u * 60000 - ansi::max_line_bytes - 1);
}

// Between the pieces of each row a telnet prompt mark arrives.
TEST(Screen, ALineEndStraightAfterAPromptMarkEndsNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
  };
  // A mark that ends a line makes the screen drop the next line end, once: `\r\n\r\n` after it
  // leaves a single empty line. Text or a tab in between cancels that, while an SGR or a second
  // mark does not. A mark on an empty line ends nothing, so the line end after it counts.
  const Row rows[] = {
      {"CR LF after the mark", {"prompt>", "\r\n"}, "P:{}prompt>\n"},
      {"a bare LF after the mark", {"prompt>", "\nnext\n"}, "P:{}prompt>\n{}next\n"},
      {"a second line end is an empty line", {"prompt>", "\r\n\r\n"}, "P:{}prompt>\n\n"},
      {"text between", {"prompt>", "x\r\n"}, "P:{}prompt>\n{}x\n"},
      {"a TAB between is text", {"prompt>", "\t\n"}, "P:{}prompt>\n{}        \n"},
      {"an SGR between is no text", {"prompt>", e + "[0m\r\n"}, "P:{}prompt>\n"},
      {"two marks", {"a", "", "\r\n"}, "P:{}a\n"},
      {"a mark on an empty line ends nothing", {"one\r\n", "\r\n"}, "{}one\n\n"},
      {"a line end before the mark", {"one\r\n", "two\r\n"}, "{}one\n{}two\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ansi::Screen screen;
    for (std::size_t i = 0; i < row.pieces.size(); ++i) {
      // Marks go between pieces only, so a row of three pieces gets two, and an empty middle piece
      // puts them side by side.
      if (i > 0) screen.prompt_mark();
      screen.feed(row.pieces[i]);
    }
    EXPECT_EQ(render(screen), row.expected);
  }
  // The player's input ending a line is no mark: the game's line end after it still counts.
  ansi::Screen screen;
  screen.feed("hp> ");
  screen.end_prompt();
  screen.feed("\r\n");
  EXPECT_EQ(render(screen), "P:{}hp> \n\n");
}

TEST(Screen, EndPromptMarksTheLineAndSkipsAnEmptyOne) {
  ansi::Screen screen;
  screen.end_prompt();
  EXPECT_TRUE(screen.take_lines().empty());
  screen.feed("Name: ");
  screen.end_prompt();
  // The line is already closed here, so this second call finds no text and must not add another
  // line.
  screen.end_prompt();
  EXPECT_EQ(render(screen), "P:{}Name: \n");
  EXPECT_FALSE(screen.pending().has_value());
}

}  // namespace
