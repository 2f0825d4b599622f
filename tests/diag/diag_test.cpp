/*
 * Tests the bounded history of log events from both ends. The ring is first fed directly with
 * made-up entries and fixed times, then a logging pipeline turns real events into entries and adds
 * them to the ring shared by the process. Records carry rising sequence numbers, and a reader
 * passes the last number it saw to get what came after. Text cleaning and the version summary are
 * checked separately.
 */
#include <gtest/gtest.h>

#include "diag/info.hpp"
#include "diag/ring.hpp"
#include "logs/pipeline.hpp"
#include "logs/ring_layer.hpp"

using diag::Entry;
using diag::Ring;

namespace {

Entry entry(std::string message, std::optional<std::uint32_t> sid = std::nullopt,
            std::string level = "WARN") {
  Entry e;
  e.level = std::move(level);
  e.target = "brask::net";
  e.message = std::move(message);
  e.sid = sid;
  return e;
}

// A fixed start makes every t_ms exact: an entry added at t0 plus 5 ms reads 5.
const Ring::Clock::time_point t0{};

}  // namespace

TEST(DiagRing, The501stRecordRemovesTheOldestAndNumbersKeepRising) {
  Ring ring(t0);
  // Every message differs, because equal neighbours would fold into one record and the ring would
  // not fill.
  for (int i = 1; i <= 501; ++i)
    ring.add(entry("event " + std::to_string(i)), t0 + std::chrono::milliseconds(i));
  ASSERT_EQ(ring.records().size(), 500u);
  EXPECT_EQ(ring.records().front().seq, 2u);
  EXPECT_EQ(ring.records().front().message, "event 2");
  EXPECT_EQ(ring.records().back().seq, 501u);
  EXPECT_EQ(ring.records().back().t_ms, 501u);
  // This entry's time is earlier than the previous one's, yet it still gets the next number: order
  // follows the calls, not the clock.
  ring.add(entry("event 502"), t0);
  EXPECT_EQ(ring.records().back().seq, 502u);
  EXPECT_EQ(ring.records().front().seq, 3u);
}

TEST(DiagRing, RepeatsFoldIntoTheNewestRecordOfTheSameSession) {
  Ring ring(t0);
  Entry first = entry("read failed", 1);
  first.fields = {{"error", "\"reset\""}};
  ring.add(first, t0 + std::chrono::milliseconds(5));
  Entry again = entry("read failed", 1);
  // Differing fields do not prevent folding; level, message and session are what the cases here
  // tell apart.
  again.fields = {{"error", "\"timeout\""}};
  ring.add(again, t0 + std::chrono::milliseconds(9));
  ASSERT_EQ(ring.records().size(), 1u);
  const diag::Record& r = ring.records().back();
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.t_ms, 5u);
  EXPECT_EQ(r.fields, first.fields);  // the first occurrence's fields stay
  // A repeat raises no sequence number, so a reader up to date sees nothing new.
  EXPECT_TRUE(ring.since(r.seq).empty());

  struct Case {
    Entry next;
  };
  // Each entry differs from the one added just before it in session, level or message, so none
  // folds: 1 + 4 = 5 records.
  const Case distinct[] = {
      {entry("read failed", 2)},
      {entry("read failed")},
      {entry("read failed", 2, "ERROR")},
      {entry("write failed", 2, "ERROR")},
  };
  for (const Case& c : distinct) ring.add(c.next, t0);
  EXPECT_EQ(ring.records().size(), 5u);
  EXPECT_EQ(ring.records().back().seq, 5u);
}

TEST(DiagRing, SinceReturnsCopiesAfterANumberOldestFirst) {
  Ring ring(t0);
  EXPECT_TRUE(ring.since(0).empty());
  for (int i = 1; i <= 4; ++i) ring.add(entry("e" + std::to_string(i)), t0);
  struct Case {
    std::uint64_t after;
    std::vector<std::uint64_t> seqs;
  };
  // The bound is exclusive, so 2 gives 3 and 4, and a number past the newest gives nothing.
  const Case cases[] = {{0, {1, 2, 3, 4}}, {2, {3, 4}}, {4, {}}, {99, {}}};
  for (const Case& c : cases) {
    std::vector<std::uint64_t> seqs;
    for (const auto& r : ring.since(c.after)) seqs.push_back(r.seq);
    EXPECT_EQ(seqs, c.seqs) << c.after;
  }
}

TEST(DiagClean, DropsControlCharactersAndCutsAtACharacterBoundary) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const std::string ellipsis = "\xE2\x80\xA6";
  // The limit counts bytes and leaves out the three-byte ellipsis. With limit 5 the cut would fall
  // inside the second two-byte letter, so it moves back to 4.
  const Case cases[] = {
      {"plain", 10, "plain"},
      {"\n\n\n", 10, ""},
      {"a\tb\r\nc\x7F" "d\xC2\x85" "e", 10, "abcde"},  // C0, DEL and C1 go
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef" + ellipsis},
      {"ab\xC3\xA9\xC3\xA9", 4, "ab\xC3\xA9" + ellipsis},
      {"ab\xC3\xA9\xC3\xA9", 5, "ab\xC3\xA9" + ellipsis},  // never half a character
      {"bad \xFF", 10, "bad \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(diag::clean(c.in, c.limit), c.out) << c.in;
  const std::string long_message(600, 'm');
  EXPECT_EQ(diag::clean(long_message, 512), std::string(512, 'm') + ellipsis);
}

TEST(DiagCollect, KeepsEightFieldsMasksUnlistedNamesAndFindsTheSession) {
  // Ten fields go in and the first eight stay. A name that is not on the list keeps its place but
  // loses its value, and text values keep their quotes while displayed ones do not.
  const logs::Field fields[] = {
      {"port", 4000},          {"tls", true},
      logs::text("version", "0.67.0"), logs::display("error", "line\nbreak"),
      {"f5", 5},               {"f6", 6},
      {"f7", 7},               {"rule", 8},
      {"f9", 9},               {"f10", 10},
  };
  // The inner span has no session number, so the one found comes from the outer span.
  logs::SpanRecord outer{"session", "sid=4", 4};
  logs::SpanRecord inner{"probe", "", std::nullopt};
  const logs::SpanRecord* spans[] = {&outer, &inner};
  const std::string message = std::string(520, 'x');
  const logs::Event ev{logs::Level::debug, "brask::net", message, fields, spans};
  const Entry e = logs::ring_entry(ev);
  EXPECT_EQ(e.level, "DEBUG");
  EXPECT_EQ(e.message, std::string(512, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(e.sid, 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"port", "4000"},        {"tls", "<omitted>"}, {"version", "\"0.67.0\""},
      {"error", "line\\nbreak"},  {"f5", "<omitted>"},  {"f6", "<omitted>"},
      {"f7", "<omitted>"},     {"rule", "8"},
  };
  EXPECT_EQ(e.fields, expected);

  const logs::Event outside{logs::Level::info, "brask", "m", {}, {}};
  EXPECT_EQ(logs::ring_entry(outside).sid, std::nullopt);
}

TEST(DiagLayer, RecordsAdmittedEventsWithTheSessionOfTheirSpan) {
  // The layer feeds the process-wide ring, so look only past what is already there.
  const auto before = diag::since(0);
  const std::uint64_t start = before.empty() ? 0 : before.back().seq;
  for (const char* level : {"info", "warn"}) {
    logs::Options o;
    o.level = level;
    o.colour = logs::Colour::off;
    // Swallows the console output, leaving the ring as the only place to look.
    o.console = [](std::string_view) {};
    o.layers.push_back(std::make_shared<logs::RingLayer>());
    logs::Pipeline p(std::move(o));
    logs::Span span(&p, logs::Level::info, "brask::net", "session", {{"sid", 9u}});
    p.event(logs::Level::warn, "brask::net", level);
    // At "info" the level alone would admit this event, so its absence from the ring, checked at
    // the end, has to come from its target.
    p.event(logs::Level::info, "brask::script::log", "script output");
  }
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> seen;
  for (const auto& r : diag::since(start))
    if (r.target == "brask::net") seen.emplace_back(r.message, r.sid);
  // At "warn" the INFO session span is filtered out, so the event has no session.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> expected = {
      {"info", 9u}, {"warn", std::nullopt}};
  EXPECT_EQ(seen, expected);
  for (const auto& r : diag::since(start)) EXPECT_NE(r.target, "brask::script::log");
}

TEST(DiagInfo, NamesTheVersionAndTheSystem) {
  const diag::DiagInfo info = diag::info();
  EXPECT_EQ(info.version, "0.67.0");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(info.os, "linux x86_64");
#endif
  // Fixes the key order and the compact form as well as the values.
  EXPECT_EQ(diag::to_json({"0.67.0", "linux x86_64"}),
            R"({"version":"0.67.0","os":"linux x86_64"})");
}
