/*
 * Pins down how records are read from and written to JSON, including the exact error texts. Sample
 * types are declared first, then described to the codec by specialising its templates, and the
 * tests run them through three readers: from text, from an already parsed nlohmann value, and from
 * the codec's own tree. Errors from text carry a line and column, the others do not. The
 * descriptions sit between two unnamed namespaces because a template can only be specialised in a
 * namespace that encloses it, and they must come before the first use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "json/escape.hpp"
#include "json/value.hpp"

namespace {

struct Inner {
  std::string label;
  std::uint8_t level = 7;
  bool operator==(const Inner&) const = default;
};

// The initialisers double as the defaults for absent keys, so changing one, such as priority 100,
// changes what a short input reads as.
struct Sample {
  std::string name;
  std::uint16_t port = 0;
  bool on = true;
  double delay = 0;
  std::int32_t priority = 100;
  std::vector<Inner> items;
  std::optional<std::string> note;
  std::map<std::string, std::string> table;
  bool operator==(const Sample&) const = default;
};

enum class Shade { light, dark };

struct Plain {
  bool operator==(const Plain&) const = default;
};
struct Pointed {
  std::string at;
  bool keep = false;
  bool operator==(const Pointed&) const = default;
};
// Deriving from the variant makes a separate type that Tagged can be specialised for, and the
// inherited constructors keep it usable as the plain variant is.
struct Choice : std::variant<Plain, Pointed> {
  using variant::variant;
};

struct Computed {
  std::string id;
  std::string digest;                              // written, never read
  std::map<std::string, std::string> messages;     // left out while empty
  bool pinned = false;                             // left out while false
  std::optional<std::string> alias;                // left out while absent, written when ""
  bool operator==(const Computed&) const = default;
};

struct Holder {
  Choice choice;
  Shade shade = Shade::light;
  bool operator==(const Holder&) const = default;
};

}  // namespace

template <>
struct json::Describe<Inner> {
  static constexpr std::string_view expecting = "struct Inner";
  // The order given here is both the order of output and the order in which the array form is
  // read.
  static constexpr auto fields =
      std::tuple{json::field("label", &Inner::label), json::field("level", &Inner::level)};
};

template <>
struct json::Describe<Sample> {
  static constexpr std::string_view expecting = "struct Sample";
  // Only name and port must be present. The eight entries are also where the "with 8 elements" in
  // the length messages comes from.
  static constexpr auto fields = std::tuple{
      json::required("name", &Sample::name),      json::required("port", &Sample::port),
      json::field("on", &Sample::on),             json::field("delay", &Sample::delay),
      json::field("priority", &Sample::priority), json::field("items", &Sample::items),
      json::field("note", &Sample::note),         json::field("table", &Sample::table)};
};

template <>
struct json::Names<Shade> {
  static constexpr std::string_view expecting = "enum Shade";
  // The position in the list is the enum's value, light 0 and dark 1, so the two orders must stay
  // the same.
  static constexpr std::array<std::string_view, 2> names = {"light", "dark"};
};

template <>
struct json::Describe<Pointed> {
  static constexpr std::string_view expecting = "struct variant Choice::Pointed";
  static constexpr auto fields =
      std::tuple{json::required("at", &Pointed::at), json::required("keep", &Pointed::keep)};
};

template <>
struct json::Tagged<Choice> {
  static constexpr std::string_view expecting = "internally tagged enum Choice";
  static constexpr std::string_view tag = "kind";
  // Listed in the order of the variant's alternatives: index 0 is Plain and index 1 is Pointed.
  static constexpr std::array<std::string_view, 2> names = {"plain", "pointed"};
};

template <>
struct json::Describe<Computed> {
  static constexpr std::string_view expecting = "struct Computed";
  // The digest is written but ignored on input. The last three vanish from the output when empty,
  // false or absent.
  static constexpr auto fields = std::tuple{
      json::required("id", &Computed::id), json::field("digest", &Computed::digest).write_only(),
      json::field("messages", &Computed::messages).omitted_when_empty(),
      json::field("pinned", &Computed::pinned).omitted_when_empty(),
      json::field("alias", &Computed::alias).omitted_when_empty()};
};

template <>
struct json::Describe<Holder> {
  static constexpr std::string_view expecting = "struct Holder";
  static constexpr auto fields = std::tuple{json::required("choice", &Holder::choice),
                                            json::field("shade", &Holder::shade)};
};

namespace {

std::string text_error(std::string_view text) {
  auto r = json::from_text<Sample>(text);
  return r ? "ok" : r.error();
}

// The text must be valid JSON, because nlohmann's parse throws before the codec sees anything.
std::string value_error(std::string_view text) {
  auto r = json::from_value<Sample>(nlohmann::ordered_json::parse(text));
  return r ? "ok" : r.error();
}

TEST(JsonReader, AbsentKeysTakeTheRecordDefaults) {
  auto r = json::from_text<Sample>(R"({"name":"A","port":23})");
  ASSERT_TRUE(r) << r.error();
  Sample want;
  want.name = "A";
  want.port = 23;
  EXPECT_EQ(*r, want);
}

struct Bad {
  const char* text;
  const char* message;
};

TEST(JsonReader, TextFailuresCarryExactMessagesAndPositions) {
  // The column is the last character consumed. In the 65536 case the number fills columns 20 to
  // 24, so 24 is reported. A required field that is absent is noticed before the closing brace is
  // consumed, which is why a brace alone on its line gives column 0. An integer out of range is an
  // invalid value, while 4000.0 is an invalid type even though it is whole.
  const Bad cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Sample at line 1 column 3"},
      {R"({"port":1})", "missing field `name` at line 1 column 9"},
      {"{\n  \"name\": \"A\"\n}", "missing field `port` at line 3 column 0"},
      {R"({"name":"A","name":"B","port":1})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"A","port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {R"({"name":"A","port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"name":"A","port":4000.0})",
       "invalid type: floating point `4000.0`, expected u16 at line 1 column 25"},
      {R"({"name":"A","port":1e2})", "invalid type: floating point `100.0`, expected u16 at line 1 column 22"},
      {R"({"name":"A","port":"1"})", "invalid type: string \"1\", expected u16 at line 1 column 22"},
      {R"({"name":null,"port":1})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"A","port":1,"on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 27"},
      {R"({"name":"A","port":1,"priority":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 42"},
      {R"({"name":"A","port":1,"items":{}})", "invalid type: map, expected a sequence at line 1 column 29"},
      {R"({"name":"A","port":1,"items":[{"level":256}]})",
       "invalid value: integer `256`, expected u8 at line 1 column 42"},
      {R"({"name":"A","port":1,"items":[5]})",
       "invalid type: integer `5`, expected struct Inner at line 1 column 31"},
      {R"({"name":"A","port":1} x)", "trailing characters at line 1 column 23"},
      {R"({"name":"A","port":1,})", "trailing comma at line 1 column 22"},
      {R"({"name" "A"})", "expected `:` at line 1 column 9"},
      {R"({"name":"A")", "EOF while parsing an object at line 1 column 11"},
      {R"({5:1})", "key must be a string at line 1 column 2"},
      {R"({"name":"A)", "EOF while parsing a string at line 1 column 10"},
      {R"({"name":tru})", "expected ident at line 1 column 12"},
      {R"({"name":"A","port":01})", "invalid number at line 1 column 21"},
      {R"({"name":"A","port":1,"delay":1e999})", "number out of range at line 1 column 34"},
      {R"({"name":"\q","port":1})", "invalid escape at line 1 column 11"},
      {"{\"name\":\"\xff\",\"port\":1}", "invalid unicode code point at line 1 column 11"},
      {R"({"name":"A","port":1,"x":[1,2})", "expected `,` or `]` at line 1 column 30"},
      {R"(["A"])", "invalid length 1, expected struct Sample with 8 elements at line 1 column 4"},
      {R"(["A",1,true,0,1,[],null,{},9])", "trailing characters at line 1 column 28"},
  };
  for (const Bad& c : cases) EXPECT_EQ(text_error(c.text), c.message) << c.text;
}

TEST(JsonReader, ParsedValuesHaveNoPositionAndKeepTheLastRepeatedKey) {
  // A repeated key is no error here, since nlohmann has already merged the two and kept the last.
  // An array with too many elements also gets its own length message in place of the trailing
  // characters one.
  const Bad cases[] = {
      {R"({"port":1})", "missing field `name`"},
      {R"({"name":"A","name":"B","port":1})", "ok"},
      {R"({"name":"A","port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"name":"A","port":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"name":"A","port":1,"on":null})", "invalid type: null, expected a boolean"},
      {R"(["A"])", "invalid length 1, expected struct Sample with 8 elements"},
      {R"(["A",1,true,0,1,[],null,{},9])", "invalid length 9, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct Sample with 8 elements"},
  };
  for (const Bad& c : cases) EXPECT_EQ(value_error(c.text), c.message) << c.text;
  auto r = json::from_value<Sample>(nlohmann::json::parse(R"({"name":"A","name":"B","port":1})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "B");
}

TEST(JsonReader, UnknownKeysAreSkippedButMustBeWellFormed) {
  EXPECT_EQ(text_error(R"({"x":{"y":[1,{"z":null}]},"name":"A","port":1,"x":2})"), "ok");
  // Skipping still parses: the second comma, at column 9, stands where a value should be.
  EXPECT_EQ(text_error(R"({"x":[1,,2],"name":"A","port":1})"), "expected value at line 1 column 9");
}

TEST(JsonReader, MapsKeepTheLastOfRepeatedKeys) {
  // Repeating a record's own key is an error, but a map just overwrites, so b ends as 3.
  auto r = json::from_text<Sample>(R"({"name":"A","port":1,"table":{"b":"1","a":"2","b":"3"}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->table, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
}

TEST(JsonReader, DeepNestingStopsAtTheRecursionLimit) {
  // The outer object counts as a level: 1 + 126 = 127 passes and 1 + 127 = 128 does not. The text
  // before the brackets is 25 characters, so the refused bracket is at column 25 + 127 = 152.
  const std::string ok = "{\"name\":\"A\",\"port\":1,\"x\":" + std::string(126, '[') +
                         std::string(126, ']') + "}";
  EXPECT_EQ(text_error(ok), "ok");
  const std::string deep = "{\"name\":\"A\",\"port\":1,\"x\":" + std::string(127, '[') +
                           std::string(127, ']') + "}";
  EXPECT_EQ(text_error(deep), "recursion limit exceeded at line 1 column 152");
  // nlohmann accepts 200 levels, so the converter has to apply the limit itself, and has no
  // position to report.
  auto huge = nlohmann::json::parse(std::string(200, '[') + std::string(200, ']'));
  EXPECT_EQ(json::to_tree(huge).error(), "recursion limit exceeded");
}

// The reader straight over nlohmann's tree and the reader over the tree converted from it must give
// the same records and the same messages.
template <class T, class Value>
std::string read_both_ways(const Value& value) {
  // Turns a record or an error into one string, so a single comparison covers success and failure.
  // The prefix keeps an error from being taken for a written record.
  const auto say = [](const base::Result<T>& r) { return r ? json::to_compact(*r) : "error " + r.error(); };
  auto tree = json::to_tree(value);
  // Conversion can fail before any reading starts, and the direct reader must then give the same
  // message.
  const std::string converted = tree ? say(json::from_tree<T>(std::move(*tree))) : "error " + tree.error();
  const std::string direct = say(json::from_value<T>(value));
  EXPECT_EQ(direct, converted);
  return direct;
}

TEST(JsonReader, ReadingAParsedValueAgreesWithReadingItsConvertedTree) {
  const char* const texts[] = {
      R"([{"name":"A","port":1,"items":[{"label":"x","level":3},["y"]],"note":null,"table":{"b":"1","a":"2"}}])",
      R"([{"name":"A","port":1},{"name":"B","port":-0}])",
      R"([{"name":"A","port":70000}])",
      R"([{"name":"A","port":1,"delay":-3,"priority":-5,"x":{"y":[1,{"z":null}]}}])",
      R"([["A",1,true,0,1,[],null,{},9]])",
      R"([{"name":"A"}])",
      R"({"name":"A","port":1})",
      R"([{"name":"A","port":1,"items":[{"label":"x","level":"high"}]}])",
      R"([1])",
      R"([])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    read_both_ways<std::vector<Sample>>(nlohmann::json::parse(text));
    // nlohmann::json sorts its keys while ordered_json keeps them as written, so the readers also
    // have to agree when keys come in another order.
    read_both_ways<std::vector<Sample>>(nlohmann::ordered_json::parse(text));
  }
  const char* const holders[] = {
      R"({"choice":{"at":"p","keep":true,"kind":"pointed"},"shade":"dark"})",
      R"({"choice":["pointed","p",false,1]})",
      R"({"choice":{"kind":"pointed","keep":1}})",
      R"({"choice":"plain"})",
  };
  for (const char* text : holders) {
    SCOPED_TRACE(text);
    read_both_ways<Holder>(nlohmann::json::parse(text));
  }
  // The vector adds a level: 1 + 1 + 126 = 128 is refused, while the same record without the
  // vector, below, has 127 and is read.
  const std::string deep = "[{\"name\":\"A\",\"port\":1,\"x\":" + std::string(126, '[') + std::string(126, ']') + "}]";
  EXPECT_EQ(read_both_ways<std::vector<Sample>>(nlohmann::json::parse(deep)), "error recursion limit exceeded");
  const std::string fits = "{\"name\":\"A\",\"port\":1,\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  // The first 11 characters are enough to tell a written record from a string beginning with
  // "error".
  EXPECT_EQ(read_both_ways<Sample>(nlohmann::json::parse(fits)).substr(0, 11), R"({"name":"A")");
}

TEST(JsonReader, ArrayFormReadsValuesInDeclaredOrder) {
  // Three values fill name, port and on; the fields after them keep their defaults, so a short
  // array is accepted once the required ones are there.
  auto r = json::from_text<Sample>(R"(["A", 23, false])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "A");
  EXPECT_EQ(r->port, 23);
  EXPECT_FALSE(r->on);
  EXPECT_EQ(r->priority, 100);
}

TEST(JsonReader, NamedEnumsAndTaggedUnions) {
  // The tag may come after other keys, so those have to be kept until the alternative is known.
  // That shows in the positions: a second tag is reported at its key, column 32, but a second "at"
  // only at the closing brace, column 58. In the array form the tag comes first and is not
  // counted, so one value after it is length 1.
  const Bad cases[] = {
      {R"({"choice":{"kind":"plain","x":1}})", "ok"},
      {R"({"choice":{"at":"p","keep":true,"kind":"pointed"},"shade":"dark"})", "ok"},
      {R"({"choice":["pointed","p",false]})", "ok"},
      {R"({"choice":{"kind":"plain"},"shade":{"dark":null}})", "ok"},
      {R"({"choice":{"at":"p"}})", "missing field `kind` at line 1 column 19"},
      {R"({"choice":{"kind":"plain","kind":"plain"}})", "duplicate field `kind` at line 1 column 32"},
      {R"({"choice":{"kind":"Plain"}})", "unknown variant `Plain`, expected `plain` or `pointed` at line 1 column 25"},
      {R"({"choice":{"kind":1}})", "invalid type: integer `1`, expected variant identifier at line 1 column 19"},
      {R"({"choice":{"kind":"pointed","keep":true}})", "missing field `at` at line 1 column 40"},
      {R"({"choice":{"kind":"pointed","at":"a","at":"b","keep":true}})",
       "duplicate field `at` at line 1 column 58"},
      {R"({"choice":["pointed","p"]})", "invalid length 1, expected struct variant Choice::Pointed with 2 elements at line 1 column 25"},
      {R"({"choice":[]})", "missing field `kind` at line 1 column 11"},
      {R"({"choice":"plain"})", "invalid type: string \"plain\", expected internally tagged enum Choice at line 1 column 17"},
      {R"({"choice":{"kind":"plain"},"shade":"Dark"})", "unknown variant `Dark`, expected `light` or `dark` at line 1 column 41"},
      {R"({"choice":{"kind":"plain"},"shade":3})", "invalid type: integer `3`, expected enum Shade at line 1 column 36"},
  };
  for (const Bad& c : cases) {
    auto r = json::from_text<Holder>(c.text);
    EXPECT_EQ(r ? "ok" : r.error(), c.message) << c.text;
  }
  auto r = json::from_text<Holder>(R"({"choice":{"keep":true,"kind":"pointed","at":"p"},"shade":"dark"})");
  ASSERT_TRUE(r) << r.error();
  // Output puts the tag first and then the fields in declared order, whatever order the input
  // used.
  EXPECT_EQ(json::to_compact(*r), R"({"choice":{"kind":"pointed","at":"p","keep":true},"shade":"dark"})");
}

TEST(JsonReader, WriteOnlyFieldsAreSkippedAndEmptyOnesCanBeLeftOut) {
  // The digest appears twice and with types that do not fit a string. Both are skipped without a
  // duplicate or type error, and the field keeps its default.
  auto r = json::from_text<Computed>(R"({"id":"p","digest":{"any":[1]},"digest":5})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->digest, "");
  EXPECT_EQ(json::to_compact(*r), R"({"id":"p","digest":""})");
  r->messages["en"] = "x";
  EXPECT_EQ(json::to_compact(*r), R"({"id":"p","digest":"","messages":{"en":"x"}})");
  r->pinned = true;
  // An empty string is still a value, so it is written; only an absent alias is left out.
  r->alias = "";
  EXPECT_EQ(json::to_compact(*r), R"({"id":"p","digest":"","messages":{"en":"x"},"pinned":true,"alias":""})");
  EXPECT_TRUE(json::from_text<Computed>(R"({"id":"p","pinned":true})").value().pinned);
  EXPECT_EQ(json::from_text<Computed>(R"(["p"])").value().id, "p");
}

TEST(JsonWriter, PrettyAndCompactFormsDifferOnlyInWhiteSpace) {
  Sample s;
  // Covers a quote, a newline, a control character without a short escape, and a letter outside
  // ASCII, which is written as it is.
  s.name = "A\"\n\x01é";
  s.port = 23;
  // A whole double is written as 2.0, so it reads back as floating point rather than as an
  // integer.
  s.delay = 2;
  s.priority = -5;
  s.items = {Inner{"x", 3}};
  EXPECT_EQ(json::to_compact(s),
            R"({"name":"A\"\n\u0001é","port":23,"on":true,"delay":2.0,"priority":-5,)"
            R"("items":[{"label":"x","level":3}],"note":null,"table":{}})");
  EXPECT_EQ(json::to_pretty(s),
            "{\n  \"name\": \"A\\\"\\n\\u0001é\",\n  \"port\": 23,\n  \"on\": true,\n"
            "  \"delay\": 2.0,\n  \"priority\": -5,\n  \"items\": [\n    {\n"
            "      \"label\": \"x\",\n      \"level\": 3\n    }\n  ],\n  \"note\": null,\n"
            "  \"table\": {}\n}");
}

TEST(JsonWriter, DoublesUseTheShortestRoundTripForm) {
  // The cases sit on both sides of each switch to exponents: 1e15 is written out in full and 1e16
  // is not, and 1e-5 is written out but 1e-6 is not.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},     {2.0, "2.0"},         {0.5, "0.5"},
      {1e15, "1000000000000000.0"},           {1e16, "1e16"},       {1.5e20, "1.5e20"},
      {0.0001, "0.0001"}, {1e-5, "0.00001"},  {1e-6, "1e-6"},       {1.25e-7, "1.25e-7"},
      {0.1, "0.1"},       {123.456, "123.456"}, {-7.25, "-7.25"},
  };
  for (auto [value, text] : cases) {
    EXPECT_EQ(json::format_double(value), text);
    auto back = json::from_text<double>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, value);
    // Comparing values cannot tell -0.0 from 0.0, so the sign is checked separately.
    EXPECT_EQ(std::signbit(*back), std::signbit(value));
  }
}

TEST(JsonReader, NumbersKeepIntegersApartFromFloats) {
  EXPECT_EQ(json::from_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  // One past the largest 64-bit integer becomes a double, so an integer field refuses it by type
  // and not by range.
  EXPECT_EQ(json::from_text<std::uint64_t>("18446744073709551616").error(),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(json::from_text<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  // Negative zero is kept as a double because an integer cannot hold its sign, and integer fields
  // therefore refuse it.
  EXPECT_EQ(json::from_text<std::uint32_t>("-0").error(),
            "invalid type: floating point `-0.0`, expected u32 at line 1 column 2");
  // A number too small to represent becomes zero, unlike 1e999, which is an error.
  EXPECT_EQ(json::from_text<double>("1e-400").value(), 0.0);
  // The first two escapes are a surrogate pair and join into one character. A high half on its
  // own, below, is refused.
  EXPECT_EQ(json::from_text<std::string>(R"("\ud83d\ude00\u00e9")").value(), "😀é");
  EXPECT_EQ(json::from_text<std::string>(R"("\ud83d")").error(),
            "unexpected end of hex escape at line 1 column 8");
}

}  // namespace

// Copied runs end at every escape and every bad byte, wherever they fall; a bad byte is one
// U+FFFD each, and the literal is appended to what the output already holds.
TEST(JsonWriter, StringsEscapeExactlyTheBytesThatNeedItWhereverTheyFall) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Placed on both sides of a single quote, to check that long stretches are copied whole up to
  // the escape and again after it.
  const std::string long_run(300, 'x');
  struct Case {
    std::string text;
    std::string literal;
  };
  // DEL, 7f, is passed through unescaped, unlike the control characters below 20. In the last case
  // a sequence cut short by a newline costs one U+FFFD for each of its two bytes, and the newline
  // is still escaped.
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\\\", R"("\\\\")"},
      {"\"lead", R"("\"lead")"},
      {"trail\n", R"("trail\n")"},
      {"a\bb\fc\nd\re\tf", R"("a\bb\fc\nd\re\tf")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\x0b\x1b[1m", R"("\u000b\u001b[1m")"},
      {long_run + "\"" + long_run, "\"" + long_run + "\\\"" + long_run + "\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xF0\x9F\x90\x89\xE2\x82\xAC", "\"\xF0\x9F\x90\x89\xE2\x82\xAC\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"\xFF", "\"" + fffd + "\""},
      {"a\xC3", "\"a" + fffd + "\""},
      {"\xC0\x80", "\"" + fffd + fffd + "\""},                     // overlong
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},          // a surrogate
      {"\xF4\x90\x80\x80z", "\"" + fffd + fffd + fffd + fffd + "z\""},  // past U+10FFFF
      {"\xE2\x82\n\xE2\x82\xAC", "\"" + fffd + fffd + "\\n\xE2\x82\xAC\""},
  };
  for (const auto& c : cases) {
    // Starting with a bracket shows that the call appends and does not replace what is there.
    std::string out = "[";
    json::append_quoted(out, c.text);
    EXPECT_EQ(out, "[" + c.literal) << ::testing::PrintToString(c.text);
  }
}

// A reused buffer changes where the text is written, never what is written.
TEST(JsonWriter, WritingIntoAReusedBufferGivesTheSameText) {
  Sample s;
  s.name = "Reused \"buffer\"";
  s.items = {Inner{"x", 3}, Inner{"y", 4}};
  const std::string fresh = json::to_pretty(s);
  // The old contents are shorter than the result here and far longer in the next check, so text
  // left over from the buffer would show up as question marks.
  EXPECT_EQ(json::to_pretty(s, std::string(3, '?')), fresh);
  EXPECT_EQ(json::to_pretty(s, std::string(100'000, '?')), fresh);
}
