/*
 * Feeds raw server bytes to net::Chunker and checks what comes back: telnet replies, finished
 * lines, the unfinished line, notes for the player, log entries and stored GMCP and MSSP data.
 * Session wires a chunker to a shared charset holder and collects its logs, and render flattens
 * lines to text for comparison. The chunker carries state from one chunk to the next (telnet
 * options, decoder, style, pending text), so several tests cut one stream in different places and
 * expect identical results.
 */
#include "net/chunker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "telnet/telnet_fixture.hpp"

namespace {

using charset::Encoding;
using telnet_test::bytes;
using telnet_test::deflate_all;

// Prompt lines get a "P:" prefix and every line ends in a newline, so one string comparison covers
// text, order, line count and prompt flags.
std::string render(const std::vector<model::Line>& lines) {
  std::string out;
  for (const auto& l : lines) out += (l.prompt ? "P:" : "") + l.text() + "\n";
  return out;
}

// The charset holder is shared with the chunker, so a test can change the encoding between two
// chunks. The log callback captures this, so a Session must stay at the address where it was
// built.
struct Session {
  std::shared_ptr<net::Charset> charset = std::make_shared<net::Charset>();
  net::Feeds feeds;
  std::vector<net::LogNote> logs;
  std::unique_ptr<net::Chunker> chunker;

  explicit Session(bool prompt_marks = true, Encoding encoding = Encoding::Utf8, bool explicit_ = false) {
    charset->set(encoding, explicit_);
    chunker = std::make_unique<net::Chunker>(charset, feeds, net::Chunker::Options{prompt_marks},
                                             [this](net::LogNote n) { logs.push_back(std::move(n)); });
  }
  net::ChunkResult run(std::string_view input) { return net::run_chunk(*chunker, input); }
  bool logged(std::string_view message) const {
    for (const auto& l : logs)
      if (l.message == message) return true;
    return false;
  }
};

TEST(Chunker, GmcpHandshakeNamesTheClient) {
  const auto frames = net::gmcp_handshake();
  ASSERT_EQ(frames.size(), 2u);
  const std::string hello = R"(Core.Hello { "client": "Brask", "version": "0.67.0" })";
  EXPECT_EQ(hello.size(), 53u);
  EXPECT_EQ(frames[0], telnet::gmcp_frame(hello));
  // The frame adds five bytes to its payload: 255 250 201 in front and 255 240 behind. That is why
  // the payload text starts at offset 3.
  EXPECT_EQ(frames[1].size(), 137u + 5);
  EXPECT_EQ(frames[1].substr(3, 18), "Core.Supports.Set ");
}

TEST(Chunker, NegotiationOnlyChunkGivesRepliesButNoLines) {
  Session s;
  auto r = s.run(bytes({255, 251, 201, 255, 251, 1}));
  // Both offers (251, WILL) are accepted with 253 (DO) first, and the GMCP handshake follows after
  // the replies, although the GMCP offer came before the echo one.
  EXPECT_EQ(r.written, bytes({255, 253, 201, 255, 253, 1}) + net::gmcp_handshake()[0] + net::gmcp_handshake()[1]);
  EXPECT_EQ(r.echo_changes, std::vector<bool>{true});
  EXPECT_FALSE(r.decoded.has_value());
  EXPECT_TRUE(s.logged("gmcp enabled"));
}

TEST(Chunker, RepliesComeBeforeTheActionsOfEvents) {
  Session s;
  // receive only parses and answers negotiation; what an event leads to comes from a separate
  // handle call. The reply therefore holds the two answers but no handshake, which arrives as a
  // Write action.
  net::Received received = s.chunker->receive(bytes({255, 251, 201, 255, 253, 24}));
  EXPECT_EQ(received.reply, bytes({255, 253, 201, 255, 251, 24}));
  ASSERT_EQ(received.events.size(), 1u);
  auto action = s.chunker->handle(received.events[0]);
  EXPECT_TRUE(std::holds_alternative<net::Action::Write>(action.value));
}

TEST(Chunker, PromptMarksEndPromptLinesOnlyWhenOn) {
  // The second mark finds no unfinished text and so must not produce an empty prompt line. With
  // marks off both are ignored, and "Name: " runs on into "x" as one pending line.
  const std::string input = "Hello\nName: " + bytes({255, 249, 255, 249}) + "x";
  Session on(true);
  auto r = on.run(input);
  ASSERT_TRUE(r.decoded.has_value());
  EXPECT_EQ(render(r.decoded->lines), "Hello\nP:Name: \n");
  EXPECT_TRUE(r.decoded->prompt_seen);
  EXPECT_EQ(r.decoded->pending->text(), "x");

  Session off(false);
  r = off.run(input);
  EXPECT_EQ(render(r.decoded->lines), "Hello\n");
  EXPECT_FALSE(r.decoded->prompt_seen);
  EXPECT_EQ(r.decoded->pending->text(), "Name: x");
}

// Each row fed whole, cut in two at every offset and byte by byte: the same rows each time.
TEST(Chunker, ALineEndStraightAfterAPromptMarkEndsNothingWhereverTheStreamIsCut) {
  const std::string GA = bytes({255, 249}), EOR = bytes({255, 239});
  struct Row {
    const char* name;
    std::string stream;
    std::string rows;
    bool prompt_marks = true;
  };
  // A mark only swallows the next line end if it really ended a prompt. In "a line end before the
  // mark" nothing was pending when GA came, so the CR LF after it counts as an empty line. After a
  // real prompt just one line end is swallowed: the second CR LF of "an empty line on purpose
  // stays" gives its empty row.
  const Row rows[] = {
      {"GA then CR LF", "Sheet>" + GA + "\r\nnext\r\n", "P:Sheet>\nnext\n"},
      {"EOR then CR LF", "Sheet>" + EOR + "\r\nnext\r\n", "P:Sheet>\nnext\n"},
      {"an empty line on purpose stays", "Sheet>" + GA + "\r\n\r\nnext\r\n", "P:Sheet>\n\nnext\n"},
      {"colour between", "\x1b[1mSheet>" + GA + "\x1b[0m\r\nnext\r\n", "P:Sheet>\nnext\n"},
      {"a line end before the mark", "one\r\n" + GA + "\r\nnext\r\n", "one\n\nnext\n"},
      {"without prompt marks", "Sheet>" + GA + "\r\nnext\r\n", "Sheet>\nnext\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each way of cutting gets a fresh Session, so no state leaks between runs. The "pending"
    // suffix makes a run fail if it leaves an unfinished line, as no expected value contains it.
    auto run = [&](const std::vector<std::string_view>& chunks) {
      Session s(row.prompt_marks);
      std::string out;
      for (auto chunk : chunks)
        if (auto r = s.run(chunk); r.decoded) out += render(r.decoded->lines);
      return out + (s.chunker->pending() ? "pending" : "");
    };
    const std::string_view stream(row.stream);
    ASSERT_EQ(run({stream}), row.rows);
    // The range includes both 0 and the full size, so an empty chunk is also fed before and after
    // the whole stream.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
      ASSERT_EQ(run({stream.substr(0, cut), stream.substr(cut)}), row.rows) << "cut at " << cut;
    std::vector<std::string_view> single;
    for (std::size_t i = 0; i < stream.size(); ++i) single.push_back(stream.substr(i, 1));
    EXPECT_EQ(run(single), row.rows);
  }
}

// What the loop calls before the player's input goes out: the unfinished line becomes a prompt line,
// once, and the style in force goes on into the answer.
TEST(Chunker, EndingThePendingLineMakesItAPromptOnceAndKeepsTheStyle) {
  Session s;
  EXPECT_FALSE(s.chunker->end_pending());
  s.run("\x1b[31mhp> ");
  auto ended = s.chunker->end_pending();
  ASSERT_TRUE(ended);
  EXPECT_EQ(render(ended->lines), "P:hp> \n");
  EXPECT_TRUE(ended->prompt_seen);
  EXPECT_FALSE(s.chunker->pending());
  EXPECT_FALSE(s.chunker->end_pending());
  auto r = s.run("red\r\n");
  ASSERT_TRUE(r.decoded);
  EXPECT_EQ(render(r.decoded->lines), "red\n");
  // SGR 31 selects palette index 1. The second chunk holds no colour code, so the red can only
  // come from the style kept across end_pending.
  EXPECT_EQ(r.decoded->lines[0].spans[0].style.fg, model::Color{model::IndexedColor{1}});
}

TEST(Chunker, CharsetAgreementDecodesTheWholeChunkAndNotesItFirst) {
  Session s;
  s.run(bytes({255, 251, 42}));
  const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2\n";  // "Привет" in windows-1251
  // The request sits between two copies of the same bytes. The copy before it must also come out
  // as Cyrillic, so text is decoded only after the telnet commands of the whole chunk have been
  // acted on.
  auto r = s.run(cyrillic + bytes({255, 250, 42, 1, ';'}) + "CP1251" + bytes({255, 240}) + cyrillic);
  EXPECT_EQ(r.written, bytes({255, 250, 42, 2}) + "CP1251" + bytes({255, 240}));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].text(),
            "This game asked to use windows-1251, so this session is reading it that way. Set it on the world to keep it.");
  EXPECT_TRUE(r.notes[0].spans[0].style.dim);
  EXPECT_EQ(render(r.decoded->lines), "\u041F\u0440\u0438\u0432\u0435\u0442\n\u041F\u0440\u0438\u0432\u0435\u0442\n");
  // The flag stays false: an encoding the game asked for is not a lock.
  EXPECT_EQ(s.charset->state(), (net::CharsetState{Encoding::Windows1251, false}));
  EXPECT_TRUE(s.logged("the game asked to use this encoding"));
  EXPECT_TRUE(s.logged("encoding changed"));
}

TEST(Chunker, EncodingSetBetweenChunksRestartsTheDecoderAndLocksTelnet) {
  Session s;
  // "caf" is left pending, already decoded as UTF-8. Restarting the decoder must keep that text,
  // so that E9, now read as windows-1252, completes the same line.
  s.run(bytes({255, 251, 42}) + "caf");
  s.charset->set(Encoding::Windows1252, true);
  auto r = s.run("\xE9\n");
  EXPECT_EQ(render(r.decoded->lines), "caf\u00E9\n");
  EXPECT_EQ(s.chunker->encoding(), Encoding::Windows1252);
  // Locked now: an offer of another encoding is refused.
  r = s.run(bytes({255, 250, 42, 1, ';'}) + "UTF-8" + bytes({255, 240}));
  // After 42, a 3 refuses the request, where a 2 followed by the name accepts it.
  EXPECT_EQ(r.written, bytes({255, 250, 42, 3, 255, 240}));
}

TEST(Chunker, ALockSetFromThePageAnswersARequestInTheVeryNextChunk) {
  Session s;
  s.run(bytes({255, 251, 42}));
  s.charset->set(Encoding::Windows1252, true);
  // No chunk runs between the set and this request, so the lock must be picked up before the
  // chunk's telnet commands are answered.
  auto r = s.run(bytes({255, 250, 42, 1, ';'}) + "UTF-8" + bytes({255, 240}) + "caf\xE9\n");
  EXPECT_EQ(r.written, bytes({255, 250, 42, 3, 255, 240}));
  EXPECT_EQ(render(r.decoded->lines), "caf\u00E9\n");
  EXPECT_EQ(s.charset->state(), (net::CharsetState{Encoding::Windows1252, true}));
}

TEST(Chunker, NamingTheSameEncodingStillLocksIt) {
  Session s;
  s.run(bytes({255, 251, 42}));
  // The holder already had UTF-8, so only the flag changes. Comparing encodings alone to detect a
  // change would miss it and leave the request below open to acceptance.
  s.charset->set(Encoding::Utf8, true);
  s.run("x");
  auto r = s.run(bytes({255, 250, 42, 1, ';'}) + "KOI8-R" + bytes({255, 240}));
  EXPECT_EQ(r.written, bytes({255, 250, 42, 3, 255, 240}));
}

TEST(Chunker, ByteOrderMarkDroppedOnlyAtTheStart) {
  Session s;
  auto r = s.run("\xEF\xBB\xBFhi\n\xEF\xBB\xBF!\n");
  EXPECT_EQ(render(r.decoded->lines), "hi\n\uFEFF!\n");
}

TEST(Chunker, MalformedTextNoteComesOnceAfterTwentySteps) {
  Session s;
  // FE is never valid in UTF-8, so each chunk adds one malformed byte: nineteen give no note, the
  // twentieth gives it, and a further one stays quiet.
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(s.run("bad\xFE\n").notes.empty());
  auto r = s.run("bad\xFE\n");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].text(),
            "Some of this game's text is not UTF-8. If letters are showing as \uFFFD, change this world's text encoding.");
  EXPECT_TRUE(s.run("bad\xFE\n").notes.empty());
}

TEST(Chunker, CompressionErrorStillShowsTheChunksLines) {
  Session s;
  // The subnegotiation for option 86 switches to compressed input straight after its 255 240, so
  // "not zlib" goes to the inflater and fails. The error must not discard the line that came
  // before it.
  auto r = s.run("line\n" + bytes({255, 251, 86, 255, 250, 86, 255, 240}) + "not zlib");
  EXPECT_EQ(render(r.decoded->lines), "line\n");
  EXPECT_EQ(r.error, std::optional<std::string>("the game's compressed stream is malformed"));
  EXPECT_TRUE(s.logged("dropping the connection"));
}

TEST(Chunker, StoresGmcpAndMssp) {
  Session s;
  s.run(bytes({255, 251, 70}));
  // GMCP was never offered here, yet its message is stored. In the MSSP block, 1 precedes a name
  // and 2 its value.
  s.run(bytes({255, 250, 201}) + "Char.Vitals {\"hp\":5}" + bytes({255, 240, 255, 250, 70, 1}) + "NAME" + bytes({2}) +
        "Game" + bytes({255, 240}));
  EXPECT_EQ(s.feeds.gmcp->lock()->at("Char.Vitals"), "{\"hp\":5}");
  EXPECT_EQ(s.feeds.mssp->lock()->at("NAME"), "Game");
}

// Only the first message of a connection says so, a refused one too: the page needs telling once.
TEST(Chunker, TheFirstGmcpMessageAloneIsFlagged) {
  // One byte over the limit, so the store refuses the message while the flag must still be raised.
  const std::string too_long_name(net::max_gmcp_package_bytes + 1, 'P');
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<bool> flagged;  // per chunk
  };
  const Row rows[] = {
      {"two messages in one chunk, then another",
       {bytes({255, 251, 201}), telnet::gmcp_frame("Char.Vitals {}") + telnet::gmcp_frame("Room.Info {}"),
        telnet::gmcp_frame("Char.Vitals {\"hp\":1}")},
       {false, true, false}},
      {"a message the store refuses still counts",
       {telnet::gmcp_frame(too_long_name + " {}"), telnet::gmcp_frame("Char.Vitals {}")},
       {true, false}},
      {"GMCP offered but never sent", {bytes({255, 251, 201}), "text\r\n"}, {false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    std::vector<bool> flagged;
    for (const auto& chunk : row.chunks) flagged.push_back(s.run(chunk).first_gmcp);
    EXPECT_EQ(flagged, row.flagged);
  }
}

// Everything a run of chunks yields, for comparing runs that cut the same stream differently.
std::string run_all(const std::vector<std::string_view>& chunks) {
  // Shift_JIS uses two-byte characters, so a cut can fall inside one and the decoder has to keep
  // the first half for the next chunk.
  Session s(true, Encoding::ShiftJis);
  std::string out, written;
  for (auto chunk : chunks) {
    auto r = s.run(chunk);
    written += r.written;
    if (r.decoded) out += render(r.decoded->lines);
    for (const auto& n : r.notes) out += "note " + n.text() + "\n";
  }
  auto pending = s.chunker->pending();
  // Replies are joined over all chunks, since a cut may move one to a later chunk but must not
  // change the bytes or their order.
  return out + "pending " + (pending ? pending->text() : "-") + "\nwritten " + testing::PrintToString(written);
}

TEST(Chunker, SameLinesAndRepliesWhereverTheStreamIsCut) {
  const std::string sjis = "\x82\xA0\x82\xA2";  // two hiragana
  // Puts a breakable construct at nearly every offset: option offers, a doubled 255 inside a
  // colour sequence, two-byte characters, the start of compression in mid-chunk, then title and
  // device control strings and a prompt mark within the compressed part, and plain text after it.
  const std::string stream = bytes({255, 251, 86, 255, 253, 31}) + "a\x1B[3" + bytes({255, 255}) + "1mred" + sjis +
                             "\n" + bytes({255, 250, 86, 255, 240}) +
                             deflate_all("zip\x1B]0;title\x07" + sjis + "\nName: " + bytes({255, 249}) +
                                         "\x1BPdcs\x1B\\ok\n") +
                             "plain " + sjis + bytes({255, 251, 201}) + "\n";
  const std::string whole = run_all({stream});
  for (std::size_t cut = 0; cut <= stream.size(); ++cut)
    ASSERT_EQ(run_all({std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}), whole)
        << "cut at " << cut;
  std::vector<std::string_view> single;
  for (std::size_t i = 0; i < stream.size(); ++i) single.push_back(std::string_view(stream).substr(i, 1));
  EXPECT_EQ(run_all(single), whole);
  // Equal runs could all be equally wrong; finding the prompt shows that the compressed part
  // really was inflated and its mark honoured.
  EXPECT_NE(whole.find("P:Name: "), std::string::npos);
}

}  // namespace
