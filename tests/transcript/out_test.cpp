// The connection's event sink with a transcript: what the page gets and what the file holds,
// driven through real line processing.
#include "net/out.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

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
  // The chunk of a routed line alone leaves the prompt as the page has it: no batch goes for it.
  ASSERT_EQ(events.size(), 3u);
  // The notice follows the lines of the batch that failed first; later failures of the run say nothing.
  EXPECT_EQ(events[0], batch({Line::plain("one"), notice(EISDIR)}));
  EXPECT_EQ(events[1], batch({Line::plain("two")}));
  EXPECT_NE(events[2].find(R"("kind":"routed")"), std::string::npos);

  // The next day writes again, which ends the run.
  s.now = local(2, 9);
  s.chunk({"four"}, "> ");
  EXPECT_EQ(read_file(s.folder / "2025-06-02.log"), "four\n");
  // A new run that starts with a routed line: its notice comes on its own, keeping the prompt.
  s.now = local(3, 9);
  fs::create_directory(s.folder / "2025-06-03.log");
  s.chunk({"page five"}, "> ");
  events = s.page.take();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], batch({Line::plain("four")}));
  EXPECT_EQ(events[1], batch({notice(EISDIR)}));
  EXPECT_NE(events[2].find(R"("kind":"routed")"), std::string::npos);
}

// The page stops taking anything while the game floods on: what waits for it stays within what the
// player's scroll-back lets the page keep, the newest lines reach it once it catches up, and the
// transcript has every line.
TEST(TranscriptOut, AnEndlessFloodWaitsWithinTheScrollBackWhileTheTranscriptHasEveryLine) {
  testing_support::TempFolder root;
  const fs::path folder = root.path() / "Logs" / "Cave";
  std::vector<std::string> events;
  auto unread = std::make_shared<std::atomic<std::size_t>>(2);
  struct Recorder {
    std::vector<std::string>* events;
    std::shared_ptr<std::atomic<std::size_t>> count;
    void send(std::string json) const { events->push_back(std::move(json)); }
    std::size_t unread() const { return count->load(); }
  };
  const auto now = local(1, 12);
  net::OutLimits limits;
  limits.held_lines = net::held_lines_for(500);
  net::Out out(Recorder{&events, unread}, std::make_unique<transcript::Transcript>(folder, false, [now] { return now; }),
               limits);
  constexpr int batches = 1'000, per_batch = 200;
  std::size_t most_waiting = 0;
  for (int b = 0; b < batches; ++b) {
    std::vector<Line> lines;
    for (int i = 0; i < per_batch; ++i) lines.push_back(Line::plain(std::to_string(b * per_batch + i)));
    out.wire(net::wire::Batch{std::move(lines), Line::plain("> ")});
    most_waiting = std::max(most_waiting, out.waiting_lines());
    out.release(net::Clock::now());
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(most_waiting, limits.held_lines);

  unread->store(0);
  out.release(*out.due());
  std::size_t received = 0;
  std::string first, last;
  for (const auto& e : events) {
    const auto batch = nlohmann::json::parse(e);
    for (const auto& line : batch["lines"]) {
      const std::string text = line["spans"][0]["text"];
      if (first.empty()) first = text;
      last = text;
      ++received;
    }
  }
  EXPECT_EQ(received, limits.held_lines);
  EXPECT_EQ(first, std::to_string(batches * per_batch - limits.held_lines));
  EXPECT_EQ(last, std::to_string(batches * per_batch - 1));

  const std::string file = read_file(folder / "2025-06-01.log");
  EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')), std::size_t{batches * per_batch});
  EXPECT_TRUE(file.starts_with("0\n1\n2\n"));
  EXPECT_TRUE(file.ends_with("199998\n199999\n"));
}
