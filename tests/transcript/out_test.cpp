// The connection's event sink with a transcript: what the page gets and what the file holds,
// driven through real line processing.
#include "net/out.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include "logs/temp_folder.hpp"
#include "seam/wire.hpp"

namespace fs = std::filesystem;
using model::Line;
using testing_support::read_file;

namespace {

trigger::Trigger route(std::string id, std::string pattern, bool keep) {
  trigger::Trigger t;
  t.id = id;
  t.name = id;
  t.pattern = std::move(pattern);
  t.action = trigger::Action::Route{"tells", keep};
  return t;
}

struct Page {
  std::mutex mutex;
  std::vector<std::string> events;
  // Any type that can send a text is an event channel; the loop needs no shell.
  net::EventChannel channel() {
    struct Recorder {
      Page* page;
      void send(std::string json) const {
        std::lock_guard lock(page->mutex);
        page->events.push_back(std::move(json));
      }
    };
    return Recorder{this};
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

std::chrono::system_clock::time_point local(int day, int hour) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct Session {
  testing_support::TempFolder root;
  fs::path folder = root.path() / "Logs" / "Cave";
  Page page;
  std::chrono::system_clock::time_point now = local(1, 12);
  net::RuleCell triggers = std::make_shared<base::Locked<trigger::CompiledList>>("triggers");
  std::unique_ptr<net::Out> out;
  std::unique_ptr<net::LineProcessor> lines;

  explicit Session(std::vector<trigger::Trigger> rules) {
    *triggers->lock() = trigger::compile(rules);
    out = std::make_unique<net::Out>(page.channel(),
                                     std::make_unique<transcript::Transcript>(folder, false, [this] { return now; }));
    lines = std::make_unique<net::LineProcessor>(
        net::LineProcessor::Cells{triggers, std::make_shared<base::Locked<trigger::CompiledList>>("aliases"),
                                  std::make_shared<net::Charset>()},
        *out, std::make_unique<net::NoScripts>());
  }
  void chunk(std::vector<std::string> texts, std::optional<std::string> pending = std::nullopt) {
    std::vector<Line> input;
    for (auto& t : texts) input.push_back(Line::plain(std::move(t)));
    (void)lines->process(std::move(input));
    lines->finish(pending ? std::optional<Line>(Line::plain(*pending)) : std::nullopt, net::Clock::now());
  }
};

std::string batch(std::vector<Line> lines, std::optional<std::string> pending = "> ") {
  return net::to_json(net::wire::Batch{std::move(lines), pending ? std::optional<Line>(Line::plain(*pending)) : std::nullopt});
}

Line notice(int code) { return Line::note(net::transcript_notice(std::error_code(code, std::system_category()).message())); }

}  // namespace

TEST(TranscriptOut, RoutedLinesAreWrittenOnceWhetherKeptOrNot) {
  Session s({route("keep", "^tell", true), route("move", "^page", false)});
  s.chunk({"hello", "tell a", "page b", "bye"}, "> ");
  EXPECT_EQ(read_file(s.folder / "2025-06-01.log"), "hello\ntell a\nbye\npage b\n");
  const auto events = s.page.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], batch({Line::plain("hello"), Line::plain("tell a"), Line::plain("bye")}));
  EXPECT_NE(events[1].find(R"("kind":"routed")"), std::string::npos);
}

TEST(TranscriptOut, OneNoticePerRunOfFailuresAndThePageGetsEveryBatch) {
  EXPECT_EQ(net::transcript_notice("Disk full"),
            "The transcript could not be written: Disk full. The session goes on without it.");
  Session s({route("move", "^page", false)});
  fs::create_directories(s.folder);
  // Today's file cannot be opened: a folder stands in its place.
  fs::create_directory(s.folder / "2025-06-01.log");

  s.chunk({"one"}, "> ");
  s.chunk({"two"}, "> ");
  s.chunk({"page three"}, "> ");
  auto events = s.page.take();
  ASSERT_EQ(events.size(), 4u);
  // The notice follows the lines of the batch that failed first; later failures of the run say nothing.
  EXPECT_EQ(events[0], batch({Line::plain("one"), notice(EISDIR)}));
  EXPECT_EQ(events[1], batch({Line::plain("two")}));
  EXPECT_EQ(events[2], batch({}));
  EXPECT_NE(events[3].find(R"("kind":"routed")"), std::string::npos);

  // The next day writes again, which ends the run.
  s.now = local(2, 9);
  s.chunk({"four"}, "> ");
  EXPECT_EQ(read_file(s.folder / "2025-06-02.log"), "four\n");
  // A new run that starts with a routed line: its notice comes on its own, keeping the prompt.
  s.now = local(3, 9);
  fs::create_directory(s.folder / "2025-06-03.log");
  s.chunk({"page five"}, "> ");
  events = s.page.take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], batch({Line::plain("four")}));
  EXPECT_EQ(events[1], batch({}));
  EXPECT_EQ(events[2], batch({notice(EISDIR)}));
  EXPECT_NE(events[3].find(R"("kind":"routed")"), std::string::npos);
}
