#pragma once
// How long the window waits on a silent page before it ends the page's web process. A page that hangs
// for good is ended after a few seconds. A page merely slowed by a starved machine must not be ended
// again and again, since each end closes every game connection and the page then starts, as slowly,
// once more: so the wait is long while a page starts (until it first answers in time), and it doubles
// with each end in a row, back to the ordinary wait once a page has answered in time for a minute.
// The wait is counted in the work the page's thread does while it is silent: a page caught in a loop
// works all the time and is ended when the wait is up; a page starved of the processor hardly works, and
// is waited for until it has worked as long, or until it has been silent for `longest_silence_ms`.
// No GTK here: the watch tells of loads, answers and ends, and waits as long as `grace_ms` says.

namespace shell {

class PagePatience {
 public:
  static constexpr unsigned ordinary_grace_ms = 4000;
  static constexpr unsigned start_grace_ms = 60000;
  static constexpr unsigned longest_grace_ms = 64000;
  // Probes come every 2 s: a minute of answers.
  static constexpr unsigned calm_answers = 30;
  // A page silent this long is ended whatever it worked: one that hangs without working (waiting on
  // a lock that never comes free) is ended too.
  static constexpr unsigned longest_silence_ms = 120000;

  void load_started();
  void answered_in_time();
  void answer_late();
  void ended_silent_page();

  unsigned grace_ms() const;

  // A page silent for `silent_ms`, in which its thread worked `worked_ms`: end it now, or look again
  // after `look_again_ms`.
  struct Verdict {
    bool end = false;
    unsigned look_again_ms = 0;
  };
  Verdict judge_silence(unsigned silent_ms, unsigned worked_ms) const;
  bool starting() const { return starting_; }

 private:
  bool starting_ = true;
  unsigned ended_in_a_row_ = 0;
  unsigned answers_in_time_ = 0;
};

}  // namespace shell
