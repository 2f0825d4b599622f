/*
 * Checks the logging parts one by one and then joined: which events a filter admits, how a line is
 * laid out and escaped, how the queue and the byte budget drop what does not fit, and what the
 * pipeline and the log tail make of it all. Pipeline cases take their options from quiet_options
 * and catch console lines in a Console, so one event can be followed to the console and to
 * brask.log. The start event comes first in both unless the level hides it, and console indexes
 * allow for that. Cases that look for events in the file flush the pipeline before reading.
 */
#include <gtest/gtest.h>

#include <thread>

#include "logs/capped.hpp"
#include "logs/filter.hpp"
#include "logs/format.hpp"
#include "logs/pipeline.hpp"
#include "logs/queue.hpp"
#include "base/utf8.hpp"
#include "logs/temp_folder.hpp"

#include <fcntl.h>

using logs::Level;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace {

// Console lines with their time stamps cut off, for exact comparisons.
std::string untimed(const std::string& line) {
  // "2026-12-15T21:02:03.123456Z " is 28 bytes.
  const bool stamped = line.size() > 28 && line[4] == '-' && line[10] == 'T' && line[19] == '.' &&
                       line[26] == 'Z' && line[27] == ' ';
  // A line without a stamp in the expected shape is returned whole, so a broken time stamp makes
  // the comparison fail instead of being cut away.
  return stamped ? line.substr(28) : line;
}

// Drops each run from an escape byte through the next m, the form of a terminal colour sequence.
// The input must hold no escape that lacks a closing m.
std::string without_colour(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      continue;
    }
    out += line[i];
  }
  return out;
}

// The sink holds a pointer to this object, so a Console must stay in place and outlive the
// pipeline that writes to it; the tests declare it first for that reason.
struct Console {
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
  }
};

// Leaves the level and the environment filter at their defaults, under which info is admitted and
// debug is not. Tests that need another filter change the options before building the pipeline.
logs::Options quiet_options(Console& console, std::optional<std::filesystem::path> dir) {
  logs::Options o;
  o.dir = std::move(dir);
  o.colour = logs::Colour::off;
  o.console = console.sink();
  return o;
}

class Recorder : public logs::Layer {
 public:
  std::vector<std::string> targets;
  void on_event(const logs::Event& e) override { targets.emplace_back(e.target); }
};

}  // namespace

TEST(LogFilter, DirectivesAdmitByTargetPrefixAndLevel) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool admitted;
  };
  // The most specific matching target decides: with brask=warn,brask::net=trace, a trace event in
  // brask::net passes, while an info event in brask::ui falls back to warn and is refused. A
  // directive without a target applies to any target.
  const Case cases[] = {
      {"brask=info", Level::info, "brask", true},
      {"brask=info", Level::warn, "brask::net", true},
      {"brask=info", Level::debug, "brask::net", false},
      {"brask=info", Level::error, "hyper", false},  // libraries stay quiet
      {"brask=off", Level::error, "brask", false},
      {"BRASK=INFO", Level::info, "brask", false},  // targets are case-sensitive
      {"brask=WARN", Level::warn, "brask::ui", true},
      {"brask=warn,brask::net=trace", Level::trace, "brask::net", true},
      {"brask=warn,brask::net=trace", Level::info, "brask::ui", false},
      {"debug", Level::debug, "anything", true},
      {"brask=debug, brask=error", Level::warn, "brask", false},  // the later directive wins
  };
  for (const Case& c : cases) {
    auto f = logs::Filter::parse(c.filter);
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(f->admits(c.level, c.target), c.admitted) << c.filter << " " << c.target;
  }
}

// One bad directive spoils the whole text: brask=info,=warn is refused although its first half is
// sound. Text with nothing but separators is no filter either.
TEST(LogFilter, TextsThatAreNoFilterAreRefused) {
  for (const char* text : {"", " , ", "brask=", "brask=loud", "=info", "verbose", "br ask=info",
                           "brask=info,=warn"})
    EXPECT_FALSE(logs::Filter::parse(text)) << text;
}

TEST(LogFormat, LineLayoutWithSpansAndFieldKinds) {
  // The kinds differ in print: a text value is quoted and escaped, a display value stands bare
  // with its own quotes untouched, and a whole floating-point number keeps its .0 so it does not
  // look like an integer.
  const logs::Field fields[] = {
      logs::text("version", "0.67.0"), logs::display("msg", "as \"is\""),
      {"port", 4000},                  {"delta", -3},
      {"tls", false},                  {"ratio", 5.0},
      logs::text("reason", "a\tb\n\x01\"\\"),
  };
  // A span brings its fields as finished text, which goes between braces; the second span has none
  // and so prints its name alone.
  logs::SpanRecord session{"session", "sid=3", 3};
  logs::SpanRecord plain{"probe", "", std::nullopt};
  const logs::SpanRecord* spans[] = {&session, &plain};
  const logs::Event ev{Level::warn, "brask::net", "gmcp enabled", fields, spans};
  const std::string line =
      logs::format_line(ev, std::chrono::system_clock::time_point{}, logs::Colour::off);
  // Levels are padded on the left to five characters, hence two spaces before WARN and one before
  // TRACE below.
  EXPECT_EQ(line,
            "1970-01-01T00:00:00.000000Z  WARN session{sid=3}:probe: brask::net: gmcp enabled "
            "version=\"0.67.0\" msg=as \"is\" port=4000 delta=-3 tls=false ratio=5.0 "
            "reason=\"a\\tb\\n\\u{1}\\\"\\\\\"\n");

  const logs::Event bare{Level::trace, "brask", "x", {}, {}};
  // 1,500,001 microseconds are one second and 500,001 microseconds, so the last digit shows that
  // nothing is rounded to milliseconds.
  const auto t = std::chrono::system_clock::time_point{} + std::chrono::microseconds(1'500'001);
  EXPECT_EQ(logs::format_line(bare, t, logs::Colour::off),
            "1970-01-01T00:00:01.500001Z TRACE brask: x\n");
  const std::string coloured = logs::format_line(bare, t, logs::Colour::on);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_EQ(without_colour(coloured),
            "1970-01-01T00:00:01.500001Z TRACE brask: x\n");
}

TEST(LogFormat, InvalidUtf8BecomesReplacementCharacters) {
  const logs::Field fields[] = {logs::text("error", "bad \xff byte")};
  // E2 82 is a three-byte character missing its last byte and gives one replacement character, not
  // two.
  const logs::Event ev{Level::info, "brask", "cut \xE2\x82", fields, {}};
  const std::string line =
      logs::format_line(ev, std::chrono::system_clock::time_point{}, logs::Colour::off);
  EXPECT_TRUE(base::utf8::valid(line));
  EXPECT_NE(line.find("cut \xEF\xBF\xBD error=\"bad \xEF\xBF\xBD byte\""), std::string::npos);
}

// Whatever a game or a script put into a message or a value, the line holds no byte a terminal
// acts on: C0 controls but the tab, DEL and C1 controls come out as escapes.
TEST(LogFormat, ControlCharactersAreEscapedInMessagesAndEveryValue) {
  struct Case {
    const char* name;
    std::string raw;
    std::string message;  // as the message or a display value
    std::string text;     // as a text value
  };
  // Text values also escape the tab, quotes and backslashes, while messages and display values
  // keep the tab. Literals are split after some hex escapes because a following hex digit such as
  // b would be read as part of the escape, and the NUL case passes its length since a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"EscTitle", "a\x1b]0;owned\x07" "b", "a\\u{1b}]0;owned\\u{7}b", "\"a\\u{1b}]0;owned\\u{7}b\""},
      {"C1Csi", "x\xC2\x9B" "2Jy\xC2\x85z", "x\\u{9b}2Jy\\u{85}z", "\"x\\u{9b}2Jy\\u{85}z\""},
      {"LineBreaksAndDel", "one\r\ntwo\x7F", "one\\r\\ntwo\\u{7f}", "\"one\\r\\ntwo\\u{7f}\""},
      {"NulAndTab", std::string("a\0b\tc", 5), "a\\0b\tc", "\"a\\0b\\tc\""},
      {"NoBreakSpaceStays", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9", "\"\xC2\xA0\xC2\xA9\""},
      {"InvalidC1ByteIsReplaced", "\x9B", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const logs::Field fields[] = {logs::display("d", c.raw), logs::text("t", c.raw)};
    logs::SpanRecord span{"session", "", std::nullopt};
    const logs::Field span_field[] = {logs::text("world", c.raw)};
    // Span fields are escaped here, when their text is built, and not by format_line alone, so
    // this path needs its own check.
    logs::append_fields(span.fields_text, span_field);
    const logs::SpanRecord* spans[] = {&span};
    const logs::Event ev{Level::warn, "brask::net", c.raw, fields, spans};
    for (auto colour : {logs::Colour::off, logs::Colour::on}) {
      const std::string line =
          without_colour(logs::format_line(ev, std::chrono::system_clock::time_point{}, colour));
      EXPECT_EQ(line, "1970-01-01T00:00:00.000000Z  WARN session{world=" + c.text + "}: brask::net: " +
                          c.message + " d=" + c.message + " t=" + c.text + "\n");
    }
  }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A replacement covers the longest run that could still have begun a valid character. E2 82 is
  // such a run and gives one. C0 never starts a character, and ED may not be followed by A0, so
  // each byte there is replaced separately: two for C0 AF, three for ED A0 80.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                  // a cut three-byte character is one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},              // overlong: two invalid bytes
      {"\xED\xA0\x80", r + r + r},      // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::utf8::lossy(c.in), c.out) << c.in;
}

TEST(BoundedQueue, AFullQueueDropsTheNewItem) {
  logs::BoundedQueue<std::string> q(2);
  EXPECT_TRUE(q.try_push("first"));
  EXPECT_TRUE(q.try_push("second"));
  // A full queue refuses at once instead of waiting for room, and the items already held keep
  // their places.
  EXPECT_FALSE(q.try_push("third"));
  EXPECT_EQ(q.pop(), "first");
  EXPECT_TRUE(q.try_push("fourth"));
  EXPECT_EQ(q.pop(), "second");
  EXPECT_EQ(q.pop(), "fourth");
  q.close();
  EXPECT_FALSE(q.try_push("late"));
  // Once closed and empty, the queue answers a pop with nothing instead of waiting, which lets a
  // reading loop end.
  EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(Capped, WritesUpToTheBudgetThenTheNoticeOnce) {
  struct Case {
    std::uint64_t budget;
    std::vector<std::string> lines;
    std::string file;
  };
  const std::string notice(logs::Capped::notice);
  // With a budget of 6, the first line takes 4 bytes and leaves 2, so the second is cut to tw and
  // the notice follows. With 3, empty lines use nothing up, abcd is cut to abc, and the later e
  // vanishes without a second notice.
  const Case cases[] = {
      {100, {"one\n", "two\n"}, "one\ntwo\n"},
      // Lines that use the budget up exactly leave no room for a cut, so no notice follows.
      {8, {"one\n", "two\n", "three\n"}, "one\ntwo\n"},
      {6, {"one\n", "two\n", "three\n"}, "one\ntw" + notice},
      {5, {"\xC3\xA9\xC3\xA9\xC3\xA9\n"}, "\xC3\xA9\xC3\xA9\xC3" + notice},  // cut mid-character
      {3, {"", "abcd", "", "e"}, "abc" + notice},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const auto file = dir.path() / "brask.log";
    logs::Capped capped(logs::Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)),
                        c.budget);
    // A line that is cut or dropped still counts as written; reaching the budget is not reported
    // as a failure.
    for (const auto& line : c.lines) EXPECT_TRUE(capped.write(line));
    // The file is still open for writing here, so the bytes must have left the writer without
    // waiting for its destruction.
    EXPECT_EQ(read_file(file), c.file) << c.budget;
  }
  EXPECT_EQ(notice.size(), 40u);
  EXPECT_EQ(notice, "\n[log capped; nothing further this run]\n");
}

TEST(LogPipeline, StartRotatesThePreviousRunsFile) {
  TempFolder dir;
  write_file(dir.path() / "brask.log", "last run\n");
  write_file(dir.path() / "brask.log.1", "the run before\n");
  Console console;
  {
    // The inner scope ends the pipeline before the files are compared. Starting it moved brask.log
    // over brask.log.1, so the older run's text is gone.
    logs::Pipeline p(quiet_options(console, dir.path()));
    p.flush();
    EXPECT_EQ(p.log_dir(), dir.path());
  }
  EXPECT_EQ(read_file(dir.path() / "brask.log.1"), "last run\n");
  EXPECT_EQ(untimed(read_file(dir.path() / "brask.log")), " INFO brask: log opened version=\"0.67.0\"\n");
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(untimed(console.lines[0]), " INFO brask: log opened version=\"0.67.0\"\n");
}

TEST(LogPipeline, WithoutALogFolderTheRunWarnsAndHasNoTail) {
  TempFolder dir;
  Console console;
  // A plain file where the folder should be: the log file cannot open.
  write_file(dir.path() / "Logs", "");
  logs::Pipeline p(quiet_options(console, dir.path() / "Logs"));
  EXPECT_FALSE(p.log_dir());
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(untimed(console.lines[0]),
            " WARN brask: log directory unavailable; file logging off this run\n");
  EXPECT_EQ(p.tail(), "");
  // Without a log file the direct append has nowhere to go, and it must not write into the file
  // that blocks the folder.
  p.append_direct("PANIC at x: y\n");
  EXPECT_EQ(read_file(dir.path() / "Logs"), "");
}

TEST(LogPipeline, ARunOverTheCapKeepsExactlyTheBudgetAndTheNotice) {
  TempFolder dir;
  Console console;
  logs::Pipeline p(quiet_options(console, dir.path()));
  const std::string filler(100, 'x');
  // The start event is already on the console and also counts against the file's budget, so the
  // sum begins with it.
  std::size_t logged = console.all().size();
  while (logged < logs::Capped::run_budget + 10'000) {
    // A multi-byte character in every line, so the cut may fall inside one.
    const logs::Field fields[] = {logs::display("msg", filler)};
    p.event(Level::info, "brask::net", "line \xC3\xA9", fields);
    // The console line is there as soon as event returns, so its exact length can be added right
    // away.
    logged += console.lines.back().size();
  }
  p.flush();
  const std::string file = read_file(dir.path() / "brask.log");
  // Console and file get the same lines with the same time stamps, so the file must equal the
  // console text cut at the budget, followed by the notice.
  const std::string expected =
      console.all().substr(0, logs::Capped::run_budget) + std::string(logs::Capped::notice);
  // The budget of 5,242,880 bytes plus the 40 bytes of the notice.
  EXPECT_EQ(file.size(), 5'242'920u);
  EXPECT_TRUE(file == expected);
  // A direct append goes past the cap, so a panic is still recorded after the budget is spent.
  p.append_direct("PANIC at here: boom\n");
  EXPECT_TRUE(read_file(dir.path() / "brask.log") == expected + "PANIC at here: boom\n");
}

TEST(LogPipeline, LevelChangesWhileRunningAndABadLevelChangesNothing) {
  TempFolder dir;
  Console console;
  auto options = quiet_options(console, dir.path());
  options.level = "warn";
  logs::Pipeline p(std::move(options));
  EXPECT_FALSE(p.enabled(Level::info, "brask"));
  p.event(Level::info, "brask", "hidden");
  p.set_level("debug");
  p.event(Level::debug, "brask::net", "shown");
  p.set_level("loud");  // not a level: the filter stays
  EXPECT_TRUE(p.enabled(Level::debug, "brask"));
  p.set_level("error");
  p.event(Level::warn, "brask", "hidden too");
  p.flush();
  // The start event is missing too: it is an info event, and the run began at warn.
  EXPECT_EQ(untimed(read_file(dir.path() / "brask.log")), "DEBUG brask::net: shown\n");
  EXPECT_FALSE(p.filter_from_env());
}

TEST(LogPipeline, AnEnvironmentFilterGovernsTheWholeRun) {
  struct Case {
    const char* env;
    const char* level;
    bool from_env;
    bool debug_admitted;
  };
  const Case cases[] = {
      {"brask=debug", "error", true, true},
      {"not a filter", "debug", false, true},  // counts as absent
      {"", "warn", false, false},
  };
  for (const Case& c : cases) {
    Console console;
    auto options = quiet_options(console, std::nullopt);
    options.env_filter = c.env;
    options.level = c.level;
    logs::Pipeline p(std::move(options));
    EXPECT_EQ(p.filter_from_env(), c.from_env) << c.env;
    EXPECT_EQ(p.enabled(Level::debug, "brask::net"), c.debug_admitted) << c.env;
    p.set_level("off");
    // After set_level("off") an error passes only where the environment filter governs, because
    // that filter ignores level changes. The expected value is therefore the same flag as above.
    EXPECT_EQ(p.enabled(Level::error, "brask"), c.from_env) << c.env;
  }
}

TEST(LogPipeline, ASettingsLevelThatIsNoLevelGivesInfo) {
  Console console;
  auto options = quiet_options(console, std::nullopt);
  options.level = "chatty";
  logs::Pipeline p(std::move(options));
  EXPECT_TRUE(p.enabled(Level::info, "brask"));
  EXPECT_FALSE(p.enabled(Level::debug, "brask"));
}

TEST(LogPipeline, ScriptOutputReachesOnlyTheConsole) {
  TempFolder dir;
  Console console;
  auto recorder = std::make_shared<Recorder>();
  auto options = quiet_options(console, dir.path());
  options.layers.push_back(recorder);
  logs::Pipeline p(std::move(options));
  p.event(Level::info, "brask::script::log", "from a plugin");
  p.event(Level::info, "brask::script", "script started");
  p.flush();
  EXPECT_EQ(untimed(console.lines.at(1)), " INFO brask::script::log: from a plugin\n");
  const std::string file = read_file(dir.path() / "brask.log");
  EXPECT_EQ(file.find("from a plugin"), std::string::npos);
  EXPECT_NE(file.find("script started"), std::string::npos);
  // The recording layer sees the start event and the script's own event but not the output line.
  // The exclusion is for brask::script::log, not for brask::script above it.
  EXPECT_EQ(recorder->targets, (std::vector<std::string>{"brask", "brask::script"}));
}

TEST(LogPipeline, SpansEncloseEventsOnTheirThreadOnly) {
  Console console;
  logs::Pipeline p(quiet_options(console, std::nullopt));
  {
    logs::Span session(&p, Level::info, "brask::net", "session", {{"sid", 7u}});
    p.event(Level::info, "brask::net", "inside");
    // Joining before the next event fixes the order of the console lines that are checked by index
    // below.
    std::thread([&] { p.event(Level::info, "brask::net", "other thread"); }).join();
    // A span the filter refuses leaves no trace in the lines, yet the session span around it still
    // shows.
    logs::Span hidden(&p, Level::debug, "brask::net", "detail");  // filtered out at info
    p.event(Level::info, "brask::net", "still inside");
  }
  p.event(Level::info, "brask::net", "outside");
  ASSERT_EQ(console.lines.size(), 5u);
  EXPECT_EQ(untimed(console.lines[1]), " INFO session{sid=7}: brask::net: inside\n");
  EXPECT_EQ(untimed(console.lines[2]), " INFO brask::net: other thread\n");
  EXPECT_EQ(untimed(console.lines[3]), " INFO session{sid=7}: brask::net: still inside\n");
  EXPECT_EQ(untimed(console.lines[4]), " INFO brask::net: outside\n");
}

TEST(LogTail, JoinsBothRunsWithHeadersAndMendsInvalidBytes) {
  struct Case {
    std::optional<std::string> previous, current;
    std::string tail;
  };
  const std::string r = "\xEF\xBF\xBD";
  // An empty file counts like a missing one and gets no header, so two absent or empty runs give
  // an empty tail.
  const Case cases[] = {
      {std::nullopt, std::string(), ""},
      {std::string("old\n"), std::string(), "=== previous run ===\nold\n"},
      {std::nullopt, std::string("new\n"), "=== this run ===\nnew\n"},
      {std::string("old\n"), std::string("new\n"),
       "=== previous run ===\nold\n=== this run ===\nnew\n"},
      // A capped run whose cut fell inside a character still shows its log.
      {std::string("old\n"), std::string("cut \xC3"),
       "=== previous run ===\nold\n=== this run ===\ncut " + r},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    if (c.previous) write_file(dir.path() / "brask.log.1", *c.previous);
    if (c.current) write_file(dir.path() / "brask.log", *c.current);
    EXPECT_EQ(logs::tail_of(dir.path()), c.tail);
  }
}

TEST(LogTail, AnythingButARegularFileInPlaceOfTheLogIsSkippedAtOnce) {
  for (const auto kind : testing_support::odd_files) {
    TempFolder dir;
    write_file(dir.path() / "brask.log.1", "old\n");
    testing_support::put_odd_file(dir.path() / "brask.log", kind);
    // A read that does not return in time yields no value, which differs from the expected text
    // and fails the check.
    EXPECT_EQ(testing_support::returns_promptly(dir.path() / "brask.log",
                                                [&] { return logs::tail_of(dir.path()); }),
              "=== previous run ===\nold\n")
        << testing_support::name_of(kind);
  }
}

TEST(LogTail, KeepsTheLastThirtyThousandCharacters) {
  TempFolder dir;
  std::string current;
  for (int i = 0; i < 20'000; ++i) current += "\xC3\xA9";  // two bytes, one character each
  current += "end";
  write_file(dir.path() / "brask.log.1", std::string(20'000, 'p'));
  write_file(dir.path() / "brask.log", current);
  const std::string tail = logs::tail_of(dir.path());
  const std::string head = "[\xE2\x80\xA6truncated\xE2\x80\xA6]\n";
  ASSERT_TRUE(tail.starts_with(head));
  const std::string kept = tail.substr(head.size());
  // The limit counts characters and leaves out the truncation mark. The current run has 20,003
  // characters, so with its header it fits whole and the rest of the 30,000 comes from the end of
  // the previous run.
  EXPECT_EQ(base::utf8::count(kept), 30'000u);
  EXPECT_TRUE(kept.ends_with("\xC3\xA9" "end"));
  EXPECT_NE(kept.find("=== this run ===\n"), std::string::npos);
}
