#pragma once
// The event sink of a connection: every event goes to the page's event channel, and the lines the page
// shows go to the world's transcript first when it keeps one. While the page is behind, batches
// wait here merged into one, so a flood costs the page one batch per delivery it can take and the
// memory between the loop and the page stays bounded; so do panel messages, of which only the
// newest of each plugin waits, as the page keeps no more of them. A change of the unfinished line alone goes at
// most once a frame: a long line arriving read by read would otherwise be sent whole with every read.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/heap.hpp"
#include "seam/events.hpp"
#include "net/line_processor.hpp"
#include "seam/wire.hpp"
#include "transcript/transcript.hpp"

namespace net {

// Shown once for each run of failed writes; the session goes on and later batches try again.
std::string transcript_notice(std::string_view error);

struct OutLimits {
  // Messages the page may have outstanding before batches wait: one being taken, one on its way.
  std::size_t unread = 2;
  // How often a waiting batch looks whether the page has caught up.
  std::chrono::milliseconds look_every{8};
  // A waiting batch keeps its newest lines: the page never keeps more than the player's scroll-back
  // allows (`held_lines_for`), and the transcript has had them all.
  std::size_t held_lines = 200'000;
  // Lines in each batch that leaves the wait.
  std::size_t piece_lines = 2'000;
  // The least time between two batches that change only the unfinished line: the page draws no faster.
  std::chrono::milliseconds pending_every{16};
  // A flood's lines pass through this process's heap once, and the C library keeps the pages they
  // used: once `give_back_lines` lines have gone out, the page has taken them all and no batch has come
  // for `give_back_after`, `give_back` hands the freed heap back. A trickle reaches that count only
  // every half hour or so.
  std::size_t give_back_lines = 10'000;
  std::chrono::milliseconds give_back_after{1000};
  std::function<void()> give_back = base::give_back_free_heap;
};

// The most lines the page keeps with this scroll-back setting (more while the player reads back), so
// the most a waiting batch need keep.
std::size_t held_lines_for(std::uint32_t scrollback_lines);

class Out final : public EventSink {
 public:
  explicit Out(EventChannel channel, std::unique_ptr<transcript::Transcript> transcript = nullptr,
               OutLimits limits = {});
  ~Out() override;
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  // A batch's lines reach the transcript before the page gets the batch.
  void wire(Wire event) override;
  // A line only a pane shows.
  void transcript(const model::Line& line) override;
  const EventChannel& channel() const { return channel_; }
  // Lines waiting for the page to catch up.
  std::size_t waiting_lines() const { return held_.size(); }
  // Panel messages waiting for the page to catch up: at most one per plugin.
  std::size_t waiting_panel_messages() const { return held_panels_.size(); }

  // When the loop should call `release`: set only while a batch or a changed unfinished line waits.
  std::optional<Clock::time_point> due() const;
  // Sends the unfinished line once its frame has come, and the waiting batch once the page has caught up.
  void release(Clock::time_point now);

 private:
  // The notice to show when this write starts a run of failures.
  std::optional<model::Line> record(std::span<const model::Line> lines);
  void send_batch(wire::Batch batch);
  void send_held();
  void send_panel(wire::Panel panel);
  void send_held_panels();
  // Sends the unfinished line that waits for its frame, if any.
  void send_pending();
  // Whether a change of the unfinished line alone may go at `now`.
  bool frame_over(Clock::time_point now) const;
  // Counts lines sent or held, and sets when the heap may be given back.
  void count_lines(std::size_t lines);

  EventChannel channel_;
  std::unique_ptr<transcript::Transcript> transcript_;
  OutLimits limits_;
  bool failing_ = false;
  // The newest pending line, so a notice outside a batch leaves the prompt where it is.
  std::optional<model::Line> pending_;
  // The pending line of the last batch sent or merged, and when: a change within a frame of it waits.
  // No batch yet is a quiet spell of any length: the steady clock's zero is the machine's boot, so a
  // zero here would make the first change wait on a machine up for less than `pending_every`.
  std::optional<model::Line> sent_pending_;
  std::optional<Clock::time_point> batch_at_;
  bool pending_waits_ = false;
  bool holding_ = false;
  std::deque<model::Line> held_;
  std::optional<model::Line> held_pending_;
  std::vector<wire::Panel> held_panels_;
  Clock::time_point look_at_{};
  // Lines since the heap was last given back, and when it may be next: set once there are enough.
  std::size_t lines_since_give_back_ = 0;
  std::optional<Clock::time_point> give_back_at_;
};

}  // namespace net
