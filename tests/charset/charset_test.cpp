/*
 * Checks the charset library's decoder, encoder, label lookup and profile setting against fixed
 * tables. One table of byte and text pairs serves both the whole-read test and the test that cuts
 * the same bytes at each position, so a new row is covered twice. The encoder tests run the other
 * way and use the decoder to judge the bytes they get. Expected text is UTF-8 built from universal
 * character names, so the compiler's execution character set has to be UTF-8.
 */
#include "charset/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using charset::Encoding;

// Decodes in one read with a fresh decoder and does not flush it. An unfinished sequence at the
// end therefore adds nothing to the result: after "x", the bytes F0 9F 98 leave just "x".
std::string decode_all(Encoding e, std::string_view bytes, bool* malformed = nullptr) {
  charset::Decoder d(e);
  std::string out;
  const bool bad = d.decode(bytes, out);
  if (malformed) *malformed = bad;
  return out;
}

// Both strings come from plain literals, which end at the first NUL, so a row holding a zero byte
// would need an explicit length.
struct DecodeCase {
  Encoding encoding;
  std::string bytes;
  std::string text;
};

// The number of these in a row matters. C0 80 ED A0 80 F4 90 80 80 FF gives ten for ten bytes, as
// no two of them begin a valid character, while E2 82 before "x" is a valid beginning and gives
// one for two bytes.
const std::string fffd = "\xEF\xBF\xBD";

// Edge bytes of each encoding, with the values of the WHATWG index data.
const std::vector<DecodeCase> decode_cases = {
    {Encoding::Windows1252, "\x80\x81\x9F\xFF", "\u20AC\u0081\u0178\u00FF"},
    {Encoding::Iso8859_15, "\xA4\xBC\xFF", "\u20AC\u0152\u00FF"},
    {Encoding::Windows1250, "\x80\x81\xFF", "\u20AC\u0081\u02D9"},
    {Encoding::Iso8859_2, "\x80\xA1\xFF", "\u0080\u0104\u02D9"},
    {Encoding::Windows1251, "\x80\x98\xC0\xFF", "\u0402\u0098\u0410\u044F"},
    {Encoding::Koi8R, "\x80\xC1\xFF", "\u2500\u0430\u042A"},
    {Encoding::Windows1253, "\x80\xAA\xC1\xFF", "\u20AC" + fffd + "\u0391" + fffd},
    {Encoding::Windows1254, "\xD0\xFD\xFF", "\u011E\u0131\u00FF"},
    {Encoding::Utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\u00E9\u20AC\U0001F600"},
    {Encoding::Utf8, "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xFF", fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd},
    {Encoding::Utf8, "\xE2\x82x\xF0\x9F\x98", fffd + "x"},  // the cut character waits for the next read
    {Encoding::Gb18030, "\x80\xA1\xA1\xA2\xE3\xFE\x50", "\u20AC\u3000\u20AC\u2E81"},
    {Encoding::Gb18030, "\x81\x30\x81\x30\x84\x31\xA4\x39\x90\x30\x81\x30\xE3\x32\x9A\x35",
     "\u0080\uFFFF\U00010000\U0010FFFF"},
    {Encoding::Gb18030, "\x84\x31\xA5\x30", fffd},                 // a pointer between the ranges
    {Encoding::Gb18030, "\x81\x30\x41", fffd + "0A"},              // the standard re-reads the bytes
    {Encoding::Gb18030, "\x81\x30\x81\x41", fffd + "0\u4E04"},
    {Encoding::Gbk, "\x80\xA1\xA1", "\u20AC\u3000"},
    {Encoding::Big5, "\xA4\x40\x87\x40\xF9\xF9", "\u4E00\u43F0\u2550"},
    {Encoding::Big5, "\x88\x62\x88\x64\x88\xA3\x88\xA5", "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C"},
    {Encoding::Big5, "\x80\xA4\x41\xA4", fffd + "\u4E59"},
    {Encoding::Big5, "\xA4\x0A", fffd + "\n"},
    {Encoding::EucKr, "\xB0\xA1\x81\x41\xFF", "\uAC00\uAC02" + fffd},
    {Encoding::ShiftJis, "\x82\xA0\xA1\x5C\x80\xF0\x40\x81\x7C", "\u3042\uFF61\\\u0080\uE000\uFF0D"},
    {Encoding::ShiftJis, "\x82\x20", fffd + " "},
    {Encoding::EucJp, "\xA4\xA2\x8E\xA1\x8F\xA2\xAF", "\u3042\uFF61\u02D8"},
    {Encoding::EucJp, "\x8E\xE0\x8Fz", fffd + fffd + "z"},
};

TEST(CharsetDecoder, EdgeBytesMatchTheIndexData) {
  for (const auto& c : decode_cases)
    EXPECT_EQ(decode_all(c.encoding, c.bytes), c.text) << charset::name(c.encoding) << " " << testing::PrintToString(c.bytes);
}

TEST(CharsetDecoder, SameTextWhereverTheInputIsCut) {
  for (const auto& c : decode_cases) {
    // The bound is inclusive, so the first and last rounds hand the decoder one empty read, which
    // must neither add text nor lose held bytes.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      charset::Decoder d(c.encoding);
      std::string out;
      (void)d.decode(std::string_view(c.bytes).substr(0, cut), out);
      (void)d.decode(std::string_view(c.bytes).substr(cut), out);
      ASSERT_EQ(out, c.text) << charset::name(c.encoding) << " cut at " << cut;
    }
    // The finest cut: the gb18030 sequence 81 30 81 30 has to be held over three reads before the
    // fourth byte yields U+0080.
    charset::Decoder d(c.encoding);
    std::string out;
    for (char b : c.bytes) (void)d.decode(std::string_view(&b, 1), out);
    EXPECT_EQ(out, c.text) << charset::name(c.encoding) << " byte by byte";
  }
}

// The returned flag covers one call, not the decoder's life: FF in the second read must not mark
// the third.
TEST(CharsetDecoder, ReportsMalformedInputPerCall) {
  charset::Decoder d(Encoding::Utf8);
  std::string out;
  EXPECT_FALSE(d.decode("fine", out));
  EXPECT_TRUE(d.decode("bad\xFF", out));
  EXPECT_FALSE(d.decode("fine again", out));
}

TEST(CharsetDecoder, DropsAUtf8ByteOrderMarkOnlyAtTheStart) {
  EXPECT_EQ(decode_all(Encoding::Utf8, "\xEF\xBB\xBFhi\xEF\xBB\xBF"), "hi\uFEFF");
  // The mark arrives as EF BB and then BF, so the decoder may neither emit the first two bytes nor
  // forget that it is still at the start.
  charset::Decoder split(Encoding::Utf8);
  std::string out;
  (void)split.decode("\xEF\xBB", out);
  (void)split.decode("\xBFok", out);
  EXPECT_EQ(out, "ok");
  // In a single-byte encoding the same three bytes are ordinary characters and stay.
  EXPECT_EQ(decode_all(Encoding::Windows1252, "\xEF\xBB\xBF"), "\u00EF\u00BB\u00BF");
}

// Every two-byte sequence that decodes to one character encodes back to a sequence that decodes to it.
TEST(CharsetEncoder, RoundTripsEveryDoubleByteCharacter) {
  for (Encoding e : {Encoding::Gb18030, Encoding::Gbk, Encoding::Big5, Encoding::EucKr, Encoding::ShiftJis,
                     Encoding::EucJp}) {
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
        const std::string text = decode_all(e, bytes);
        std::size_t i = 0;
        const char32_t cp = charset::next_code_point(text, i);
        // Keeps pairs that give exactly one character. An index short of the end means the pair
        // was two characters, as A1 5C is in Shift_JIS. Private-use characters are left out for
        // all six encodings.
        if (cp == 0xFFFD || i != text.size() || (cp >= 0xE000 && cp <= 0xF8FF)) continue;
        // Without this, 87 40 would fail below: it decodes to U+43F0, which the Big5 encoder
        // refuses.
        if (e == Encoding::Big5 && lead < 0xA1) continue;  // decoded, never encoded
        std::string again;
        ASSERT_FALSE(charset::encode(text, e, again).has_value()) << charset::name(e) << " " << std::hex << lead << trail;
        // Compares text, not bytes, because several sequences can share a character: Shift_JIS 87
        // 90 and 81 E0 both read as U+2252, and the encoder picks 81 E0.
        ASSERT_EQ(decode_all(e, again), text) << charset::name(e) << " " << std::hex << lead << " " << trail;
        ++checked;
      }
    // Keeps the skips above from passing the test with hardly any pair checked.
    EXPECT_GT(checked, 7000) << charset::name(e);
  }
  // gb18030 encodes the rest, four-byte ranges included.
  for (char32_t cp : {char32_t{0x80}, char32_t{0xE5E4}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text, bytes;
    charset::append_utf8(text, cp);
    ASSERT_FALSE(charset::encode(text, Encoding::Gb18030, bytes).has_value());
    EXPECT_EQ(decode_all(Encoding::Gb18030, bytes), text) << std::hex << static_cast<unsigned>(cp);
  }
  for (Encoding e : charset::all_encodings) {
    // Relies on the enum's order: what comes before Gb18030, apart from Utf8, is single-byte.
    if (e == Encoding::Utf8 || e >= Encoding::Gb18030) continue;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string text = decode_all(e, std::string(1, static_cast<char>(b)));
      // The byte has no character in this encoding, as AA in windows-1253.
      if (text == fffd) continue;
      std::string again;
      ASSERT_FALSE(charset::encode(text, e, again).has_value());
      // Here the very same byte must come back, so no two bytes of these encodings may share a
      // character.
      ASSERT_EQ(again, std::string(1, static_cast<char>(b))) << charset::name(e);
    }
  }
}

struct EncodeCase {
  Encoding encoding;
  std::string text;
  std::string bytes;  // empty: `missing` cannot be encoded
  char32_t missing = 0;
};

TEST(CharsetEncoder, FollowsTheStandardsSpecialCases) {
  const std::vector<EncodeCase> cases = {
      {Encoding::Gbk, "\u20AC", "\x80"},
      {Encoding::Gb18030, "\u20AC", "\xA2\xE3"},
      {Encoding::Gb18030, "\u0080\U0010FFFF", "\x81\x30\x81\x30\xE3\x32\x9A\x35"},
      {Encoding::Gbk, "\u0080", "", 0x80},
      {Encoding::Gb18030, "\uE5E5", "", 0xE5E5},  // the one code point gb18030 cannot hold
      {Encoding::Big5, "\u2550\u5341\u4E00", "\xF9\xF9\xA4\x51\xA4\x40"},
      {Encoding::Big5, "\u43F0", "", 0x43F0},  // Hong Kong additions are decoded, never encoded
      {Encoding::ShiftJis, "\u00A5\u203E\uFF61\u2212\u0080", "\x5C\x7E\xA1\x81\x7C\x80"},
      {Encoding::ShiftJis, "\u2252", "\x81\xE0"},  // not the NEC duplicate at 0x8790
      {Encoding::EucJp, "\u00A5\uFF61\u3042", "\x5C\x8E\xA1\xA4\xA2"},
      {Encoding::EucJp, "\u02D8", "", 0x02D8},  // JIS X 0212 is decoded, never encoded
      {Encoding::EucKr, "\uAC00", "\xB0\xA1"},
      {Encoding::Windows1251, "a\u00E9", "", 0xE9},
      {Encoding::Windows1252, "\u00FF\u20AC", "\xFF\x80"},
      {Encoding::Utf8, "\xFF", "\xEF\xBF\xBD"},  // malformed input reads as U+FFFD
  };
  for (const auto& c : cases) {
    // Encoding appends to what is there. On failure the output must stay as it was, even when
    // earlier characters would fit, like the "a" before U+00E9 in windows-1251.
    std::string out = "keep";
    const auto missing = charset::encode(c.text, c.encoding, out);
    if (c.bytes.empty()) {
      EXPECT_TRUE(missing == std::optional<char32_t>(c.missing)) << charset::name(c.encoding);
      EXPECT_EQ(out, "keep");
    } else {
      EXPECT_FALSE(missing.has_value()) << charset::name(c.encoding);
      EXPECT_EQ(out, "keep" + c.bytes) << charset::name(c.encoding);
    }
  }
}

// Letter case and surrounding white space do not count, no-break and ideographic spaces included.
// The ASCII labels are refused although the standard maps "ascii" to windows-1252, as it does
// "latin1", which is taken.
TEST(CharsetLabels, ResolveTakesTheStandardLabelsOfTheSupportedEncodings) {
  const std::vector<std::pair<std::string, std::optional<Encoding>>> cases = {
      {" \tLaTiN1 \n", Encoding::Windows1252},
      {"UTF8", Encoding::Utf8},
      {"\u00A0utf-8\u3000", Encoding::Utf8},
      {"cp1252", Encoding::Windows1252},
      {"iso-8859-1", Encoding::Windows1252},
      {"gb2312", Encoding::Gbk},
      {"windows-949", Encoding::EucKr},
      {"x-sjis", Encoding::ShiftJis},
      {"big5-hkscs", Encoding::Big5},
      {"cseucpkdfmtjapanese", Encoding::EucJp},
      {"iso-8859-9", Encoding::Windows1254},
      {"koi", Encoding::Koi8R},
      {"ASCII", std::nullopt},
      {"us-ascii", std::nullopt},
      {"ISO-IR-6", std::nullopt},
      {"ansi_x3.4-1968", std::nullopt},
      {"utf-16", std::nullopt},
      {"iso-8859-7", std::nullopt},
      {"x-user-defined", std::nullopt},
      {"replacement", std::nullopt},
      {"no-such-label", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(charset::resolve(label), expected) << label;
  // A name the library prints must also be a label it accepts.
  for (Encoding e : charset::all_encodings) EXPECT_EQ(charset::resolve(charset::name(e)), e);
}

TEST(CharsetLabels, ProfileSettingFallsBackToUtf8AndSaysWhatItSaw) {
  EXPECT_EQ(charset::read_profile(std::nullopt).encoding, Encoding::Utf8);
  EXPECT_EQ(charset::read_profile(std::nullopt).unknown, std::nullopt);
  EXPECT_EQ(charset::read_profile("koi8-r").encoding, Encoding::Koi8R);
  EXPECT_EQ(charset::read_profile("koi8-r").unknown, std::nullopt);
  EXPECT_EQ(charset::read_profile("ascii").encoding, Encoding::Utf8);
  EXPECT_EQ(charset::read_profile("ascii").unknown, "ascii");
  // An empty setting is reported as unknown, unlike an absent one.
  EXPECT_EQ(charset::read_profile("").unknown, "");
  // Forty characters with the tab. The tab is dropped first and the rest cut to 32: 26 letters and
  // "012345". Cutting first would end at "01234".
  const std::string forty = "abcdefghij\tklmnopqrstuvwxyz0123456789ABC";
  EXPECT_EQ(charset::read_profile(forty).unknown, "abcdefghijklmnopqrstuvwxyz012345");
}

// The order is part of the contract; the single-byte loop above depends on it too.
TEST(CharsetLabels, ListsTheFifteenInOrder) {
  std::vector<std::string_view> names;
  for (Encoding e : charset::all_encodings) names.push_back(charset::name(e));
  EXPECT_EQ(names, (std::vector<std::string_view>{"UTF-8", "windows-1252", "ISO-8859-15", "windows-1250", "ISO-8859-2",
                                                  "windows-1251", "KOI8-R", "windows-1253", "windows-1254", "gb18030",
                                                  "GBK", "Big5", "EUC-KR", "Shift_JIS", "EUC-JP"}));
}

}  // namespace
