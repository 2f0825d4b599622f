/*
 * Pins the JSON text that to_json writes for lines, colours and styles; expectations compare whole
 * strings, so key order and spacing count as much as values. Escaping is checked separately
 * through json::append_quoted, the string writer. The last test skips JSON and looks at the Line
 * that Line::note builds.
 */
#include <gtest/gtest.h>

#include "json/escape.hpp"
#include "model/json.hpp"

using namespace model;

TEST(ModelJson, EmptyLineHasEmptySpansAndNoPrompt) {
  EXPECT_EQ(to_json(Line{}), R"({"spans":[],"prompt":false})");
  EXPECT_EQ(to_json(std::optional<Line>{}), "null");
}

TEST(ModelJson, DefaultStyleWritesEveryKey) {
  EXPECT_EQ(to_json(Line::plain("hi")),
            R"({"spans":[{"text":"hi","style":{"fg":{"kind":"default"},"bg":{"kind":"default"},)"
            R"("bold":false,"dim":false,"italic":false,"underline":false,"reverse":false}}],"prompt":false})");
}

TEST(ModelJson, ColoursAreIntegers) {
  struct Case {
    Color color;
    const char* json;
  };
  // Indexed colours are tried at both ends, 0 and 255, and rgb with all parts zero, so a zero must
  // still be written out and not taken for an unset value.
  const Case cases[] = {
      {DefaultColor{}, R"({"kind":"default"})"},
      {IndexedColor{0}, R"({"kind":"indexed","i":0})"},
      {IndexedColor{255}, R"({"kind":"indexed","i":255})"},
      {RgbColor{0, 0, 0}, R"({"kind":"rgb","r":0,"g":0,"b":0})"},
      {RgbColor{255, 128, 7}, R"({"kind":"rgb","r":255,"g":128,"b":7})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.color), c.json);
}

TEST(ModelJson, StyleFlagsAndPromptInOrder) {
  Style style;
  style.fg = IndexedColor{3};
  style.bold = style.reverse = true;
  Line line = Line::plain("x", style);
  line.prompt = true;
  EXPECT_EQ(to_json(line),
            R"({"spans":[{"text":"x","style":{"fg":{"kind":"indexed","i":3},"bg":{"kind":"default"},)"
            R"("bold":true,"dim":false,"italic":false,"underline":false,"reverse":true}}],"prompt":true})");
}

TEST(ModelJson, TextIsEscapedAndUnicodeKept) {
  struct Case {
    std::string text;
    const char* json;
  };
  // Valid multi-byte text passes through unchanged, but each byte that cannot be decoded turns
  // into U+FFFD (EF BF BD): the truncated sequence E2 82 therefore gives two of them, not one.
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\x01", R"("\n\t\u0001")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::append_quoted(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

TEST(ModelLine, NoteIsDimDefaultColours) {
  const Line line = Line::note("Connected.");
  ASSERT_EQ(line.spans.size(), 1u);
  Style dim;
  dim.dim = true;
  EXPECT_EQ(line.spans[0].style, dim);
  EXPECT_FALSE(line.prompt);
  EXPECT_EQ(line.text(), "Connected.");
}
