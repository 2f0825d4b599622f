/*
 * Drives PagePatience, which decides how long a web page may stay silent before it is ended. The
 * first test spells page histories as strings of letters, feeds them in order to a fresh object
 * and compares the wait that results. The second fixes one wait and asks for verdicts on pairs of
 * silent time and worked time. Both depend on call order, since the object carries its count of
 * ends and of timely answers from step to step.
 */
#include "shell/page_patience.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::PagePatience;

// Each step: 'l' a load starts, 'a' a probe answered in time, 'A' thirty of them, 'x' a probe late,
// 'e' the watch ended the silent page (and loads it again: 'e' is always followed by 'l' in the shell).
unsigned grace_after(const std::string& steps) {
  PagePatience patience;
  for (char step : steps) {
    switch (step) {
      case 'l': patience.load_started(); break;
      case 'a': patience.answered_in_time(); break;
      case 'A':
        for (unsigned i = 0; i < PagePatience::calm_answers; ++i) patience.answered_in_time();
        break;
      case 'x': patience.answer_late(); break;
      case 'e': patience.ended_silent_page(); break;
    }
  }
  return patience.grace_ms();
}

TEST(PagePatience, WaitsLongWhileAPageStartsAndLongerAfterEachEndInARow) {
  struct Case {
    std::string steps;
    unsigned grace_ms;
    const char* why;
  };
  // Seven ends in a row would double 4000 to 512000, so that row pins the cap at 64000. The row
  // with 28 extra answers reaches 29 after its reload, one short of the thirty that restore the
  // ordinary wait.
  const std::vector<Case> cases = {
      {"", 60000, "the first page, before it has answered"},
      {"la", 4000, "a page that has answered once gets the ordinary wait"},
      {"laxxx", 4000, "late answers alone do not lengthen it"},
      {"lael", 60000, "a page loaded again after an end starts with the long wait"},
      {"laela", 8000, "and once it answers, twice the ordinary"},
      {"laelaela", 16000, "each end in a row doubles it"},
      {"laelaelaelaelaelaelaela", 64000, "up to a bound"},
      {"laelaelaA", 4000, "a minute of answers in time gives the ordinary wait back"},
      {"laelaelaaxA", 4000, "counted afresh after a late answer"},
      {"laelaelaAxa", 4000, "a late answer after the calm minute changes nothing"},
      {"laela" + std::string(28, 'a') + "x" + "a", 8000, "a late answer before the minute is up keeps the longer wait"},
      {"laelaAl", 60000, "a reload by the player waits long again while the page starts"},
  };
  for (const auto& c : cases) EXPECT_EQ(grace_after(c.steps), c.grace_ms) << c.why << " (" << c.steps << ")";
}

TEST(PagePatience, ASilentPageIsEndedOnceItHasWorkedItsWaitOrIsSilentTooLong) {
  PagePatience patience;
  patience.answered_in_time();  // the ordinary wait: 4 s
  struct Case {
    unsigned silent_ms, worked_ms;
    bool end;
    unsigned look_again_ms;
    const char* why;
  };
  // The next look comes after the work still owed, 4000 - 400 = 3600, but no sooner than 250 ms
  // and no later than the silence limit: 120000 - 119000 = 1000.
  const std::vector<Case> cases = {
      {4000, 4000, true, 0, "a page caught in a loop worked all its wait"},
      {4000, 3990, false, 250, "a tick short is looked at again soon, not at once"},
      {4000, 400, false, 3600, "a starved page is looked at again once it could have worked the rest"},
      {60000, 3999, false, 250, "however long that takes"},
      {119000, 100, false, 1000, "but not past the longest silence"},
      {120000, 100, true, 0, "silent that long, it is ended whatever it worked"},
      {5000, 0, false, 4000, "a page that does no work at all is waited for too (a stopped process)"},
  };
  for (const auto& c : cases) {
    const auto verdict = patience.judge_silence(c.silent_ms, c.worked_ms);
    EXPECT_EQ(verdict.end, c.end) << c.why;
    EXPECT_EQ(verdict.look_again_ms, c.look_again_ms) << c.why;
  }
  // With no answer yet the wait is 60000, so 59000 worked is not enough; at 120000 silent the
  // limit ends the page anyway.
  PagePatience starting;  // 60 s of work while a page starts, past the longest silence in wall-clock time
  EXPECT_FALSE(starting.judge_silence(110000, 59000).end);
  EXPECT_TRUE(starting.judge_silence(120000, 59000).end);
}

}  // namespace
