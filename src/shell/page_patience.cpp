#include "shell/page_patience.hpp"

#include <algorithm>

namespace shell {

void PagePatience::load_started() {
  starting_ = true;
  answers_in_time_ = 0;
}

void PagePatience::answered_in_time() {
  starting_ = false;
  if (++answers_in_time_ >= calm_answers) ended_in_a_row_ = 0;
}

void PagePatience::answer_late() { answers_in_time_ = 0; }

void PagePatience::ended_silent_page() {
  ++ended_in_a_row_;
  answers_in_time_ = 0;
}

unsigned PagePatience::grace_ms() const {
  unsigned grace = ordinary_grace_ms;
  for (unsigned i = 0; i < ended_in_a_row_ && grace < longest_grace_ms; ++i) grace *= 2;
  grace = std::min(grace, longest_grace_ms);
  return starting_ ? std::max(grace, start_grace_ms) : grace;
}

PagePatience::Verdict PagePatience::judge_silence(unsigned silent_ms, unsigned worked_ms) const {
  const unsigned work = grace_ms();
  const unsigned longest = std::max(work, longest_silence_ms);
  if (worked_ms >= work || silent_ms >= longest) return {true, 0};
  // At the earliest when the rest could have been worked; not more often than four times a second, as
  // the kernel counts a thread's time in ticks.
  const unsigned rest = std::min(work - worked_ms, longest - silent_ms);
  return {false, std::max(rest, 250u)};
}

}  // namespace shell
