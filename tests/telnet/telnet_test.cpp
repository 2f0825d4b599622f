/*
 * Feeds raw telnet bytes to the codec and compares the text, replies, events and notices it gives
 * back. Negotiation and charset offers are tables run through parameterized tests; the other tests
 * cover framing, size limits and MCCP2 compression, some of them replayed with the input cut at
 * every offset. In the byte lists 255 is IAC, 251 to 254 are WILL, WONT, DO and DONT, and 250 and
 * 240 open and close a subnegotiation. Agreement lives in the codec object, so a test that needs
 * an option first feeds the bytes that agree on it.
 */
#include "telnet/telnet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet/telnet_fixture.hpp"

namespace {

using charset::Encoding;
using telnet_test::bytes;
using telnet_test::deflate_all;
using telnet::Event;
using telnet::Telnet;

struct Fed {
  std::string data, reply;
  std::vector<Event> events;
};

// Starts with empty strings, so the result holds the output of this call alone, while the codec
// keeps its state between calls.
Fed feed(Telnet& t, std::string_view input) {
  Fed f;
  f.events = t.feed(input, f.data, f.reply);
  return f;
}

// The empty COMPRESS2 subnegotiation: once option 86 is agreed, the bytes right after it are a
// zlib stream.
const std::string compress_start = bytes({255, 250, 86, 255, 240});

// reply and events are the whole expected output of a row, so a stray extra answer fails it too.
// No row may produce text.
struct Negotiation {
  const char* name;
  std::string input;
  std::string reply;
  std::vector<Event> events;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of its raw contents.
void PrintTo(const Negotiation& c, std::ostream* os) { *os << c.name; }

class TelnetNegotiation : public testing::TestWithParam<Negotiation> {};

TEST_P(TelnetNegotiation, AnswersAsTheTableSays) {
  Telnet t;
  const Fed f = feed(t, GetParam().input);
  EXPECT_EQ(f.reply, GetParam().reply);
  EXPECT_EQ(f.events, GetParam().events);
  EXPECT_EQ(f.data, "");
}

// Width, then height, each as two bytes with the high one first: 0, 120 is 120 columns and 0, 40
// is 40 rows.
const std::string naws = bytes({255, 250, 31, 0, 120, 0, 40, 255, 240});

// Many rows repeat a request to pin down whether the second one is answered: WILL ECHO gets one
// DO, while DO SGA gets a WILL each time. For GMCP either side may open; the second request then
// brings neither a reply nor another event. Three DO NAWS give three WILLs, but the size follows
// only the first. Row names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, TelnetNegotiation,
    testing::Values(
        Negotiation{"WillEchoOnceThenNothing", bytes({255, 251, 1, 255, 251, 1}), bytes({255, 253, 1}), {Event::EchoOff{}}},
        Negotiation{"WontEchoAfterWill", bytes({255, 251, 1, 255, 252, 1, 255, 252, 1}),
                    bytes({255, 253, 1, 255, 254, 1}), {Event::EchoOff{}, Event::EchoOn{}}},
        Negotiation{"WontEchoBeforeWillIsSilent", bytes({255, 252, 1}), "", {}},
        Negotiation{"WillSgaRefusedEachTime", bytes({255, 251, 3, 255, 251, 3}), bytes({255, 254, 3, 255, 254, 3}), {}},
        Negotiation{"DoSgaAcceptedEachTime", bytes({255, 253, 3, 255, 253, 3}), bytes({255, 251, 3, 255, 251, 3}), {}},
        Negotiation{"WillEorOnce", bytes({255, 251, 25, 255, 251, 25}), bytes({255, 253, 25}), {}},
        Negotiation{"WillCharsetOnce", bytes({255, 251, 42, 255, 251, 42}), bytes({255, 253, 42}), {}},
        Negotiation{"WillMsspOnce", bytes({255, 251, 70, 255, 251, 70}), bytes({255, 253, 70}), {}},
        Negotiation{"WillCompress2Once", bytes({255, 251, 86, 255, 251, 86}), bytes({255, 253, 86}), {}},
        Negotiation{"WillGmcpThenDoGmcp", bytes({255, 251, 201, 255, 253, 201}), bytes({255, 253, 201}), {Event::GmcpOn{}}},
        Negotiation{"DoGmcpThenWillGmcp", bytes({255, 253, 201, 255, 251, 201}), bytes({255, 251, 201}), {Event::GmcpOn{}}},
        Negotiation{"DoTtypeOnce", bytes({255, 253, 24, 255, 253, 24}), bytes({255, 251, 24}), {}},
        Negotiation{"DoNawsThriceSendsSizeOnce", bytes({255, 253, 31, 255, 253, 31, 255, 253, 31}),
                    bytes({255, 251, 31}) + naws + bytes({255, 251, 31, 255, 251, 31}), {}},
        Negotiation{"WillUnknownRefused", bytes({255, 251, 99}), bytes({255, 254, 99}), {}},
        Negotiation{"DoUnknownRefused", bytes({255, 253, 99}), bytes({255, 252, 99}), {}},
        Negotiation{"DoEchoRefused", bytes({255, 253, 1, 255, 253, 25, 255, 253, 42, 255, 253, 70, 255, 253, 86}),
                    bytes({255, 252, 1, 255, 252, 25, 255, 252, 42, 255, 252, 70, 255, 252, 86}), {}},
        Negotiation{"WontAndDontUnknownSilent", bytes({255, 252, 99, 255, 254, 99}), "", {}},
        Negotiation{"TtypeSendBeforeDoIsSilent", bytes({255, 250, 24, 1, 255, 240}), "", {}},
        Negotiation{"CharsetRequestBeforeAgreementIsSilent", bytes({255, 250, 42, 1, ';'}) + "UTF-8" + bytes({255, 240}), "", {}},
        Negotiation{"MsspBeforeAgreementDropped", bytes({255, 250, 70, 1, 'A', 2, 'B', 255, 240}), "", {}},
        Negotiation{"GmcpWithoutNegotiationStillReported", bytes({255, 250, 201}) + "Core.Ping" + bytes({255, 240}), "",
                    {Event::Gmcp{"Core.Ping"}}},
        Negotiation{"UnknownCommandDropped", bytes({255, 241, 255, 246}), "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, IacIacIsOneDataByteInTextAndInSubnegotiation) {
  Telnet t;
  // In text and in a payload alike, a doubled 255 stands for one data byte and does not end the
  // subnegotiation.
  Fed f = feed(t, bytes({'a', 255, 255, 'b', 255, 250, 201, 'x', 255, 255, 'y', 255, 240}));
  EXPECT_EQ(f.data, bytes({'a', 255, 'b'}));
  EXPECT_EQ(f.events, (std::vector<Event>{Event::Gmcp{bytes({'x', 255, 'y'})}}));
  // The outgoing direction doubles it again, so the payload byte cannot be taken for the closing
  // IAC.
  EXPECT_EQ(telnet::gmcp_frame(bytes({'a', 255})), bytes({255, 250, 201, 'a', 255, 255, 255, 240}));
}

TEST(TelnetCodec, PromptMarksCarryTheDataOffset) {
  Telnet t;
  Fed f = feed(t, "12345678" + bytes({255, 249}) + "ab" + bytes({255, 239}));
  // Offsets count text bytes only: the second mark comes after 8 + 2 = 10 of them, although the
  // first mark took up two more bytes of input. Both marks, GA and EOR, count without any
  // negotiation.
  EXPECT_EQ(f.events, (std::vector<Event>{Event::Prompt{8}, Event::Prompt{10}}));
  EXPECT_EQ(f.data, "12345678ab");
}

TEST(TelnetCodec, AbandonedSubnegotiationDropsItAndTheByte) {
  Telnet t;
  // Inside a subnegotiation, 255 must be followed by 255 or 240. The 'Q' breaks it off, so the
  // payload and the 'Q' are lost and text resumes at 'z'.
  Fed f = feed(t, bytes({255, 250, 201, 'x', 255, 'Q', 'z'}));
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.data, "z");
}

TEST(TelnetCodec, TerminalTypeCycleFollowsMtts) {
  // The two MTTS values differ by 4, the bit that announces UTF-8: 265 + 4 = 269.
  for (auto [encoding, last] : {std::pair{Encoding::Utf8, "MTTS 269"}, std::pair{Encoding::Windows1252, "MTTS 265"}}) {
    Telnet t(encoding);
    feed(t, bytes({255, 253, 24}));
    const std::string send = bytes({255, 250, 24, 1, 255, 240});
    auto is = [](std::string name) { return bytes({255, 250, 24, 0}) + name + bytes({255, 240}); };
    EXPECT_EQ(feed(t, send).reply, is("BRASK"));
    EXPECT_EQ(feed(t, send).reply, is("XTERM-256COLOR"));
    EXPECT_EQ(feed(t, send).reply, is(last));
    // The third answer repeats from here on, which tells the server that the list is at its end.
    EXPECT_EQ(feed(t, send).reply, is(last));
    // DONT gets no reply but withdraws the agreement and rewinds the cycle, so after a new DO the
    // names start over from the first.
    EXPECT_EQ(feed(t, bytes({255, 254, 24})).reply, "");
    EXPECT_EQ(feed(t, send).reply, "");  // no longer agreed
    EXPECT_EQ(feed(t, bytes({255, 253, 24})).reply, bytes({255, 251, 24}));
    EXPECT_EQ(feed(t, send).reply, is("BRASK"));
  }
}

// One offer made to a codec that starts in the encoding world; with locked set it may not leave
// that encoding.
struct CharsetOffer {
  const char* name;
  Encoding world;
  bool locked;
  std::string offer;  // after REQUEST
  std::string accepted;  // empty: rejected
  // The encoding switched to; empty when no event is expected and the codec stays in its own.
  std::optional<Encoding> change;
};
void PrintTo(const CharsetOffer& c, std::ostream* os) { *os << c.name; }

class TelnetCharset : public testing::TestWithParam<CharsetOffer> {};

TEST_P(TelnetCharset, AnswersTheOffer) {
  const auto& p = GetParam();
  Telnet t(p.world, p.locked);
  // Without this agreement the request would be ignored, as the negotiation table shows.
  feed(t, bytes({255, 251, 42}));
  Fed f = feed(t, bytes({255, 250, 42, 1}) + p.offer + bytes({255, 240}));
  // Code 3 rejects and code 2 accepts. An acceptance repeats the name just as the offer spelled
  // it, so "utf-8" is not answered with "UTF-8".
  if (p.accepted.empty())
    EXPECT_EQ(f.reply, bytes({255, 250, 42, 3, 255, 240}));
  else
    EXPECT_EQ(f.reply, bytes({255, 250, 42, 2}) + p.accepted + bytes({255, 240}));
  std::vector<Event> expected;
  if (p.change) expected.push_back(Event::Charset{*p.change});
  EXPECT_EQ(f.events, expected);
  EXPECT_EQ(t.encoding(), p.change.value_or(p.world));
}

// The first character of an offer is its separator, which is why " utf-8" is a list of one name
// split by spaces. UTF-8 wins wherever it stands; otherwise the first readable name is taken, so
// ";KOI8-R;latin1" gives KOI8-R. A locked codec passes over UTF-8 and accepts CP1251 because that
// is another name for the encoding it already has.
INSTANTIATE_TEST_SUITE_P(
    Offers, TelnetCharset,
    testing::Values(
        CharsetOffer{"Utf8PreferredThoughSecond", Encoding::Windows1252, false, ";ISO-8859-1;UTF-8", "UTF-8", Encoding::Utf8},
        CharsetOffer{"FirstReadableWhenNoUtf8", Encoding::Utf8, false, ";KOI8-R;latin1", "KOI8-R", Encoding::Koi8R},
        CharsetOffer{"AsciiRejected", Encoding::Utf8, false, ";US-ASCII", "", std::nullopt},
        CharsetOffer{"TtableRejected", Encoding::Utf8, false, "[TTABLE]\x01;UTF-8", "", std::nullopt},
        CharsetOffer{"EmptyOfferRejected", Encoding::Utf8, false, "", "", std::nullopt},
        CharsetOffer{"SameEncodingNoEvent", Encoding::Utf8, false, " utf-8", "utf-8", std::nullopt},
        CharsetOffer{"LockedAcceptsOnlyItsOwnAsSpelled", Encoding::Windows1251, true, ";UTF-8;CP1251", "CP1251", std::nullopt},
        CharsetOffer{"LockedRejectsOthers", Encoding::Windows1251, true, ";UTF-8", "", std::nullopt},
        CharsetOffer{"InvalidUtf8NameSkipped", Encoding::Utf8, false, ";\xFEutf-8;gbk", "gbk", Encoding::Gbk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, SubnegotiationCapsDropOverlongPayloadsWithOneWarning) {
  for (auto [option, cap] : {std::pair{201, telnet::gmcp_cap}, std::pair{70, telnet::mssp_cap}}) {
    Telnet t;
    // MSSP must be agreed, or its payload would be dropped whatever its size. GMCP is reported
    // even without agreement.
    feed(t, bytes({255, 251, 70}));
    (void)t.take_notices();
    const std::string open = bytes({255, 250, option}), close = bytes({255, 240});
    // The limit is inclusive: exactly cap bytes still give an event and no notice, and one byte
    // more gives a notice and no event.
    Fed whole = feed(t, open + std::string(cap, 'a') + close);
    ASSERT_EQ(whole.events.size(), 1u);
    EXPECT_TRUE(t.take_notices().empty());
    Fed over = feed(t, open + std::string(cap + 1, 'a') + close);
    EXPECT_TRUE(over.events.empty());
    EXPECT_EQ(t.take_notices(),
              (std::vector<telnet::Notice>{{telnet::Notice::Level::Warn,
                                            "subnegotiation exceeded " + std::to_string(cap) + " bytes, dropping it",
                                            option}}));
  }
  Telnet t;
  // An option the codec does not know has its payload limited as well; 2000 bytes bring a single
  // notice, not one for each byte too many.
  feed(t, bytes({255, 250, 99}) + std::string(2000, 'x') + bytes({255, 240}));
  EXPECT_EQ(t.take_notices().size(), 1u);
}

// Feeds the input cut at every offset (and byte by byte) and expects what one feed gives.
void expect_split_invariant(const std::string& input, Encoding encoding = Encoding::Utf8) {
  Telnet whole_codec(encoding);
  Fed whole = feed(whole_codec, input);
  // A prompt's offset depends on the cut: after "hi" it is 2 in one feed, but 0 when the mark
  // arrives in a second feed with empty text. Offsets are therefore zeroed on both sides before
  // comparing.
  auto strip_offsets = [](std::vector<Event> events) {
    for (auto& e : events)
      if (auto* p = std::get_if<Event::Prompt>(&e.value)) p->offset = 0;
    return events;
  };
  // Both ends are included, so an empty first read and an empty second read are tried too. Each
  // cut needs a new codec, since the previous one keeps its negotiated state.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    Telnet t(encoding);
    Fed a = feed(t, std::string_view(input).substr(0, cut));
    Fed b = feed(t, std::string_view(input).substr(cut));
    auto events = strip_offsets(a.events);
    for (auto& e : strip_offsets(b.events)) events.push_back(e);
    ASSERT_EQ(a.data + b.data, whole.data) << "cut at " << cut;
    ASSERT_EQ(a.reply + b.reply, whole.reply) << "cut at " << cut;
    ASSERT_EQ(events, strip_offsets(whole.events)) << "cut at " << cut;
  }
  Telnet t(encoding);
  std::string data, reply;
  std::vector<Event> events;
  // One byte at a time puts a boundary inside every command, payload and compressed block in the
  // same run, which a single cut cannot do.
  for (char c : input)
    for (auto& e : t.feed(std::string_view(&c, 1), data, reply)) events.push_back(std::move(e));
  EXPECT_EQ(data, whole.data);
  EXPECT_EQ(reply, whole.reply);
  EXPECT_EQ(strip_offsets(events), strip_offsets(whole.events));
  EXPECT_EQ(t.compressing(), whole_codec.compressing());
}

TEST(TelnetCodec, SameResultWhateverTheReadBoundaries) {
  // Packs a doubled IAC, an echo change, a size request, a GMCP message, a prompt and a charset
  // switch into one input, so that cuts fall inside each of them.
  const std::string plain = "hi" + bytes({255, 255, 255, 251, 1, 255, 253, 31, 255, 250, 201}) + "Char.Vitals {}" +
                            bytes({255, 240, 255, 249}) + "x" + bytes({255, 251, 42, 255, 250, 42, 1, ';'}) +
                            "latin1;UTF-8" + bytes({255, 240});
  expect_split_invariant(plain);
  // Here the cuts also fall inside the start sequence, inside the zlib data and at the point where
  // plain text resumes.
  const std::string compressed = bytes({255, 251, 86}) + "before" + compress_start +
                                 deflate_all("inside" + bytes({255, 250, 201}) + "Room.Info {}" + bytes({255, 240}) +
                                             " more text\n") +
                                 "after" + bytes({255, 249});
  expect_split_invariant(compressed);
}

TEST(TelnetCodec, CompressedStreamInflatesInTheSameReadAndPlainTextFollows) {
  Telnet t;
  feed(t, bytes({255, 251, 86}));
  // One read holds plain text, the switch, a complete stream and plain text again. The bytes left
  // over after the end of the zlib stream must go back to the plain parser, or the "b" would be
  // lost.
  Fed f = feed(t, "a" + compress_start + deflate_all("hello" + bytes({255, 249})) + "b");
  EXPECT_EQ(f.data, "ahellob");
  // The offset runs across the switch: one plain "a" and five inflated letters make 6.
  EXPECT_EQ(f.events, (std::vector<Event>{Event::Prompt{6}}));
  EXPECT_FALSE(t.compressing());
  // mccp2 stays agreed: a second stream may start.
  Fed g = feed(t, compress_start + deflate_all("again", false));
  EXPECT_EQ(g.data, "again");
  EXPECT_TRUE(t.compressing());
}

TEST(TelnetCodec, CompressionCapCountsEveryStreamOfOneFeed) {
  const std::size_t cap = telnet::inflated_per_feed_cap;
  // Exactly the cap passes without an event; a single inflated byte more ends in an error.
  for (std::size_t size : {cap, cap + 1}) {
    Telnet t;
    feed(t, bytes({255, 251, 86}));
    Fed f = feed(t, compress_start + deflate_all(std::string(size, 'x')));
    if (size == cap) {
      EXPECT_TRUE(f.events.empty());
      EXPECT_EQ(f.data.size(), cap);
    } else {
      EXPECT_EQ(f.events,
                (std::vector<Event>{Event::Error{"the game sent more compressed data than a connection can hold"}}));
    }
  }
}

TEST(TelnetCodec, CompressionErrors) {
  {
    Telnet t;
    feed(t, bytes({255, 251, 86}));
    Fed f = feed(t, bytes({255, 251, 1}) + compress_start + "this is not zlib at all");
    // What came before the broken stream keeps its effect: the echo event precedes the error, and
    // its reply is still there.
    EXPECT_EQ(f.events, (std::vector<Event>{Event::EchoOff{}, Event::Error{"the game's compressed stream is malformed"}}));
    EXPECT_EQ(f.reply, bytes({255, 253, 86 - 85}));  // IAC DO ECHO from before the failure
  }
}

// Whether a COMPRESS2 inside a stream starts a new one depends on the bytes alone: only the last
// thing a stream yields before its end counts, whether the end comes in the same read or later.
TEST(TelnetCodec, Compress2InsideAStreamCountsOnlyWhenTheStreamEndsOnIt) {
  const std::string agree = bytes({255, 251, 86});
  struct Case {
    const char* name;
    std::string input;
    std::string data;
    bool compressing;
  };
  // In the first case "zz" follows the inner start sequence, so the text after the stream is
  // plain. In the second nothing follows it, so the next bytes are inflated as a new stream, and
  // "plain" is read as text once that one ends. The third leaves the second stream open.
  const Case cases[] = {
      {"InTheMiddleIsIgnored", agree + compress_start + deflate_all("a" + compress_start + "zz") + "plain",
       "azzplain", false},
      {"AtTheEndStartsTheNext", agree + compress_start + deflate_all("one" + compress_start) + deflate_all("two") + "plain",
       "onetwoplain", false},
      {"NextStreamLeftOpen", agree + compress_start + deflate_all("one" + compress_start) + deflate_all("two", false),
       "onetwo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Telnet t;
    Fed f = feed(t, c.input);
    EXPECT_EQ(f.data, c.data);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(t.compressing(), c.compressing);
    // A cut may separate the inner start sequence from the end of its stream, so each case must
    // also hold at every read boundary.
    expect_split_invariant(c.input);
  }
}

TEST(TelnetCodec, WontCompress2OnlyAfterTheStreamEnded) {
  Telnet t;
  feed(t, bytes({255, 251, 86}));
  // The WONT arrives inside the stream that is still running, so it must not stop the inflater;
  // the "x" behind it still comes out and the stream stays open.
  Fed f = feed(t, compress_start + deflate_all(bytes({255, 252, 86}) + "x", false));
  EXPECT_EQ(f.data, "x");
  EXPECT_TRUE(t.compressing());

  Telnet u;
  feed(u, bytes({255, 251, 86}));
  feed(u, compress_start + deflate_all("done"));
  feed(u, bytes({255, 252, 86}));
  // With the stream over, the WONT has withdrawn the agreement. The start sequence is now
  // swallowed without effect and the bytes behind it are text.
  Fed g = feed(u, compress_start + "plain");
  EXPECT_EQ(g.data, "plain");
  EXPECT_FALSE(u.compressing());
}

TEST(TelnetCodec, MalformedGarbageNeverCrashes) {
  Telnet t;
  std::string input;
  // 7919 is odd, so each run of 256 steps yields every byte value once, in a fixed scrambled
  // order; 4096 bytes make 16 such runs. The input is the same on each run of the test, and
  // returning from feed is all that is asked.
  for (int i = 0; i < 4096; ++i) input.push_back(static_cast<char>((i * 7919) % 256));
  Fed f = feed(t, input);
  SUCCEED();
}

}  // namespace
