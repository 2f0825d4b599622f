/*
 * Checks what a transcript leaves on disk: one file per local day, one row per line with an
 * optional time prefix, and an error value for a batch that cannot be written. Each test writes
 * batches into a temporary folder under a clock set by hand, then reads the files back. A batch
 * takes its day and prefix from that clock, so moving it between writes is how a test changes
 * files. After a failure the same transcript object is used again, since it has to recover once
 * the obstacle is gone.
 */
#include "transcript/transcript.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "logs/temp_folder.hpp"

namespace fs = std::filesystem;
using model::Line;
using testing_support::read_file;
using transcript::Transcript;

namespace {

// A local time, so the expected names and prefixes hold in any time zone.
std::chrono::system_clock::time_point local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct HandClock {
  std::chrono::system_clock::time_point now = local(2025, 6, 1, 21, 5, 9);
  int readings = 0;
  // The returned function points back to this object, so the HandClock must outlive the transcript
  // that reads it.
  transcript::Clock clock() {
    return [this] {
      ++readings;
      return now;
    };
  }
};

std::vector<Line> lines(std::initializer_list<const char*> texts) {
  std::vector<Line> out;
  for (const char* t : texts) out.push_back(Line::plain(t));
  return out;
}

}  // namespace

TEST(Transcript, OneClockReadingAndOnePrefixPerBatch) {
  testing_support::TempFolder root;
  HandClock hand;
  const fs::path folder = root.path() / "Logs" / "Cave";
  {
    Transcript t(folder, true, hand.clock());
    std::vector<Line> batch;
    for (int i = 0; i < 2000; ++i) batch.push_back(Line::plain("line " + std::to_string(i)));
    // Styles are dropped: only the spans' texts, in order.
    Line styled;
    // Two spans make one row, "red and bold". The prompt mark set below does not keep the line out
    // of the file.
    styled.spans = {{"red ", {model::IndexedColor{1}}}, {"and bold", {{}, {}, true}}};
    styled.prompt = true;
    batch.push_back(styled);
    ASSERT_TRUE(t.write(batch));
    EXPECT_EQ(hand.readings, 1);
  }
  std::istringstream file(read_file(folder / "2025-06-01.log"));
  std::string row;
  int count = 0;
  while (std::getline(file, row)) {
    const std::string expected = count < 2000 ? "[21:05:09] line " + std::to_string(count) : "[21:05:09] red and bold";
    ASSERT_EQ(row, expected);
    ++count;
  }
  // The loop checks only the rows it finds, so the count is what catches a file that ends early:
  // 2000 plain lines and the styled one.
  EXPECT_EQ(count, 2001);
}

TEST(Transcript, EmptyBatchesAndLinesWithoutSpans) {
  testing_support::TempFolder root;
  HandClock hand;
  const fs::path folder = root.path() / "Cave";
  Transcript plain(folder, false, hand.clock());
  // An empty batch succeeds without touching the clock or the disk.
  ASSERT_TRUE(plain.write({}));
  EXPECT_EQ(hand.readings, 0);
  EXPECT_FALSE(fs::exists(folder)) << "an empty batch made the folder";
  // A line without spans still takes a row of its own, so three lines give three newlines around
  // the single x.
  ASSERT_TRUE(plain.write(std::vector<Line>{Line{}, Line::plain("x"), Line{}}));
  EXPECT_EQ(read_file(folder / "2025-06-01.log"), "\nx\n\n");
  Transcript stamped(folder, true, hand.clock());
  // Appends to the same file while the first transcript still exists. The prefix keeps its
  // trailing space even when no text follows.
  ASSERT_TRUE(stamped.write(std::vector<Line>{Line{}}));
  EXPECT_EQ(read_file(folder / "2025-06-01.log"), "\nx\n\n[21:05:09] \n");
}

TEST(Transcript, MidnightOpensTheNextDaysFileAndAReconnectAppends) {
  testing_support::TempFolder root;
  HandClock hand;
  hand.now = local(2025, 6, 1, 23, 59, 59);
  const fs::path folder = root.path() / "Cave";
  {
    Transcript first(folder, true, hand.clock());
    ASSERT_TRUE(first.write(lines({"before"})));
    hand.now = local(2025, 6, 2, 0, 0, 1);
    ASSERT_TRUE(first.write(lines({"after"})));
    // The old day's file is whole before the new day's is written.
    EXPECT_EQ(read_file(folder / "2025-06-01.log"), "[23:59:59] before\n");
    // The transcript is still open at this point, so write must have handed its text to the file
    // before returning.
    EXPECT_EQ(read_file(folder / "2025-06-02.log"), "[00:00:01] after\n");
  }
  Transcript again(folder, false, hand.clock());
  ASSERT_TRUE(again.write(lines({"reconnected"})));
  EXPECT_EQ(read_file(folder / "2025-06-02.log"), "[00:00:01] after\nreconnected\n");
  EXPECT_EQ(read_file(folder / "2025-06-01.log"), "[23:59:59] before\n");
}

TEST(Transcript, AFolderThatCannotBeMadeFailsEachBatchUntilItCan) {
  testing_support::TempFolder root;
  HandClock hand;
  // A file where the world's folder belongs stops even root, unlike a read-only folder.
  const fs::path folder = root.path() / "Cave";
  testing_support::write_file(folder, "not a folder");
  Transcript t(folder, false, hand.clock());
  // The second round shows that one failure neither turns later writes into silent successes nor
  // changes the error reported.
  for (int i = 0; i < 2; ++i) {
    auto failed = t.write(lines({"lost"}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().file, folder);
    EXPECT_FALSE(failed.error().error.empty());
  }
  fs::remove(folder);
  // The same object now makes the folder and the file. The two lost batches are not replayed, so
  // the file holds this line alone.
  ASSERT_TRUE(t.write(lines({"kept"})));
  EXPECT_EQ(read_file(folder / "2025-06-01.log"), "kept\n");
}

TEST(Transcript, AFullDiskFailsTheBatchAndTheNextTriesAgain) {
  testing_support::TempFolder root;
  HandClock hand;
  const fs::path folder = root.path() / "Cave";
  fs::create_directories(folder);
  // On Linux /dev/full opens normally and refuses each write for lack of space, so the failure
  // comes from writing and not from opening.
  fs::create_symlink("/dev/full", folder / "2025-06-01.log");
  Transcript t(folder, false, hand.clock());
  std::vector<Line> batch = lines({"short"});
  batch.push_back(Line::plain(std::string(20 * 1024, 'x')));
  for (int i = 0; i < 2; ++i) {
    auto failed = t.write(batch);
    // However the text is buffered, the error has to surface in this write and not later, when the
    // file is closed.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().file, folder / "2025-06-01.log");
    EXPECT_EQ(failed.error().error, std::error_code(ENOSPC, std::system_category()).message());
  }
  // The next day's file is an ordinary one again.
  hand.now = local(2025, 6, 2, 8, 0, 0);
  ASSERT_TRUE(t.write(lines({"next day"})));
  EXPECT_EQ(read_file(folder / "2025-06-02.log"), "next day\n");
}

TEST(Transcript, TwoConnectionsOfOneWorldNeverMixInsideALine) {
  testing_support::TempFolder root;
  const fs::path folder = root.path() / "Cave";
  constexpr int batches = 40;
  // Each thread has its own clock and transcript. They share the folder and the day's file, and
  // either may be the one to create them.
  auto writer = [&](char mark) {
    HandClock hand;
    Transcript t(folder, false, hand.clock());
    for (int b = 0; b < batches; ++b) {
      std::vector<Line> batch;
      for (int i = 0; i < 30; ++i) batch.push_back(Line::plain(std::string(i % 7 == 0 ? 20 * 1024 : 100 + i, mark)));
      // A failure here only leaves this thread's function; the row counts at the end would then
      // fall short as well.
      ASSERT_TRUE(t.write(batch));
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  std::istringstream file(read_file(folder / "2025-06-01.log"));
  std::string row;
  std::map<char, int> rows;
  while (std::getline(file, row)) {
    ASSERT_FALSE(row.empty());
    // A whole row repeats one mark, so any character unlike the first came from the other writer.
    ASSERT_EQ(row.find_first_not_of(row[0]), std::string::npos) << "two writers mixed in one line";
    ++rows[row[0]];
  }
  // 40 batches of 30 lines make 1200 rows for each mark, which shows that no line was lost or
  // split.
  EXPECT_EQ(rows['a'], batches * 30);
  EXPECT_EQ(rows['b'], batches * 30);
}
