#include "base/process_time.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(ProcStat, ReadsTheFieldsAfterAnyNameAndRefusesTheRest) {
  const std::string tail = " S 7 8 8 0 -1 4194560 100 0 0 0 31 9 0 0 20 0 1 0 5 1000 50";
  // The name is a view into the text read.
  const std::string plain_text = "42 (WebKitWebProces)" + tail, odd_text = "42 (a) S 1 (b c)" + tail;
  const auto plain = base::parse_proc_stat(plain_text);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "WebKitWebProces");
  EXPECT_EQ(plain->parent, 7);
  EXPECT_EQ(plain->user_ticks, 31u);
  EXPECT_EQ(plain->system_ticks, 9u);
  // A program may call itself anything, parentheses and spaces too: its name ends at the last ')'.
  const auto odd = base::parse_proc_stat(odd_text);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "a) S 1 (b c");
  EXPECT_EQ(odd->parent, 7);
  for (const std::string& bad : {std::string(), std::string("42"), "42 (x" + tail, "42 x)" + tail, std::string("42 (x) S 7 8 8 0 -1 4194560 100 0 0 0 31"),
                                std::string("42 (x) S seven 8 8 0 -1 4194560 100 0 0 0 31 9 0 0 20 0 1 0 5"),
                                std::string("42 (x) S 7 8 8 0 -1 4194560 100 0 0 0 31 -9 0 0 20 0 1 0 5"),
                                std::string("42 (x) S 7 8 8 0 -1 4194560 100 0 0 0 31 9 0 0 20 0 1 0 5z")})
    EXPECT_FALSE(base::parse_proc_stat(bad)) << bad;
  EXPECT_EQ(plain->start_ticks, 5u);
}

// A child that names itself, works `work_ms` of its own processor time, says so and waits to be ended.
pid_t working_child(const char* name, long work_ms, int ready) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_NAME, name);
  timespec t{};
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < work_ms);
  const char done = 1;
  (void)!write(ready, &done, 1);
  for (;;) pause();
}

TEST(ProcessTime, FindsAChildByNameAndReadsTheWorkOfItsMainThread) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = working_child("brask-worker", 200, pipe_ends[1]);
  ASSERT_GT(child, 0);
  char done = 0;
  ASSERT_EQ(read(pipe_ends[0], &done, 1), 1);
  EXPECT_EQ(base::find_child("brask-worker"), child);
  EXPECT_FALSE(base::find_child("brask-nobody"));
  const auto worked = base::main_thread_time(child);
  ASSERT_TRUE(worked);
  // Counted in ticks: within one of what the child measured itself.
  EXPECT_GE(worked->count(), 190);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(base::main_thread_time(child));
  EXPECT_FALSE(base::find_child("brask-worker"));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
