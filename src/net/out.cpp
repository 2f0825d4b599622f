#include "net/out.hpp"

#include <algorithm>
#include <iterator>

#include "base/replace.hpp"
#include "logs/log.hpp"

namespace net {

std::string transcript_notice(std::string_view error) {
  return "The transcript could not be written: " + std::string(error) + ". The session goes on without it.";
}

std::size_t held_lines_for(std::uint32_t scrollback_lines) {
  // As the page's own cap: the scroll-back while it follows, five times that (at least 50,000) while
  // the player reads back.
  const std::size_t lines = std::max<std::size_t>(scrollback_lines, 1);
  return std::max<std::size_t>(5 * lines, 50'000);
}

Out::Out(EventChannel channel, std::unique_ptr<transcript::Transcript> transcript, OutLimits limits)
    : channel_(std::move(channel)), transcript_(std::move(transcript)), limits_(limits) {}

Out::~Out() {
  send_pending();
  send_held();
  send_held_panels();
}

void Out::wire(Wire event) {
  if (auto* batch = std::get_if<wire::Batch>(&event)) {
    if (transcript_)
      if (auto notice = record(batch->lines)) batch->lines.push_back(std::move(*notice));
    pending_ = batch->pending;
    if (batch->lines.empty()) {
      // The page already has (or is about to get) this very line.
      pending_waits_ = pending_ != sent_pending_;
      if (!pending_waits_ || !frame_over(Clock::now())) return;
    }
    // A batch with lines carries the newest pending line itself.
    pending_waits_ = false;
    return send_batch(std::move(*batch));
  }
  if (auto* panel = std::get_if<wire::Panel>(&event)) return send_panel(std::move(*panel));
  // Every other event keeps its place after the lines and panel messages before it.
  send_pending();
  send_held();
  send_held_panels();
  emit(channel_, event);
}

void Out::send_panel(wire::Panel panel) {
  if (held_panels_.empty() && channel_.unread() < limits_.unread) return emit(channel_, Wire{std::move(panel)});
  if (!holding_ && held_panels_.empty()) look_at_ = Clock::now() + limits_.look_every;
  base::replace_or_append(held_panels_, std::move(panel),
                          [&](const wire::Panel& held) { return held.plugin == panel.plugin; });
}

void Out::send_held_panels() {
  for (const auto& panel : held_panels_) emit(channel_, Wire{panel});
  held_panels_.clear();
}

void Out::transcript(const model::Line& line) {
  if (!transcript_) return;
  if (auto notice = record(std::span<const model::Line>(&line, 1))) {
    pending_waits_ = false;
    send_batch(wire::Batch{{std::move(*notice)}, pending_});
  }
}

std::optional<Clock::time_point> Out::due() const {
  std::optional<Clock::time_point> at;
  if (pending_waits_) at = batch_at_ ? *batch_at_ + limits_.pending_every : Clock::now();
  if (holding_ || !held_panels_.empty()) at = at ? std::min(*at, look_at_) : look_at_;
  if (give_back_at_) at = at ? std::min(*at, *give_back_at_) : *give_back_at_;
  return at;
}

void Out::release(Clock::time_point now) {
  if (pending_waits_ && frame_over(now)) send_pending();
  if (give_back_at_ && now >= *give_back_at_) {
    // Until the page has taken the last delivery its lines are still held somewhere in this process.
    if (holding_ || channel_.unread() > 0) {
      give_back_at_ = now + limits_.give_back_after;
    } else {
      give_back_at_.reset();
      lines_since_give_back_ = 0;
      if (limits_.give_back) limits_.give_back();
    }
  }
  if (!holding_ && held_panels_.empty()) return;
  if (channel_.unread() < limits_.unread) {
    send_held();
    return send_held_panels();
  }
  if (now >= look_at_) look_at_ = now + limits_.look_every;
}

bool Out::frame_over(Clock::time_point now) const {
  return !batch_at_ || now >= *batch_at_ + limits_.pending_every;
}

void Out::send_pending() {
  if (!pending_waits_) return;
  pending_waits_ = false;
  send_batch(wire::Batch{{}, pending_});
}

void Out::count_lines(std::size_t lines) {
  lines_since_give_back_ += lines;
  // A batch that has to wait means the page is behind, a flood: the heap goes back once it is over.
  // Batches the page keeps up with, a trickle's, do not put it off.
  if (lines_since_give_back_ >= limits_.give_back_lines && (!give_back_at_ || holding_))
    give_back_at_ = *batch_at_ + limits_.give_back_after;
}

void Out::send_batch(wire::Batch batch) {
  batch_at_ = Clock::now();
  sent_pending_ = batch.pending;
  if (!holding_ && channel_.unread() < limits_.unread) {
    count_lines(batch.lines.size());
    return emit(channel_, Wire{std::move(batch)});
  }
  if (!holding_) {
    holding_ = true;
    look_at_ = Clock::now() + limits_.look_every;
  }
  count_lines(batch.lines.size());
  held_.insert(held_.end(), std::make_move_iterator(batch.lines.begin()), std::make_move_iterator(batch.lines.end()));
  held_pending_ = std::move(batch.pending);
  while (held_.size() > limits_.held_lines) held_.pop_front();
}

// In pieces the page can take a frame at a time; each carries the newest unfinished line.
void Out::send_held() {
  if (!holding_) return;
  holding_ = false;
  do {
    const auto take = static_cast<std::ptrdiff_t>(std::min(held_.size(), limits_.piece_lines));
    wire::Batch batch{{std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.begin() + take)},
                      held_pending_};
    held_.erase(held_.begin(), held_.begin() + take);
    emit(channel_, Wire{std::move(batch)});
  } while (!held_.empty());
  held_pending_.reset();
}

std::optional<model::Line> Out::record(std::span<const model::Line> lines) {
  auto written = transcript_->write(lines);
  if (written) {
    if (!lines.empty()) failing_ = false;
    return std::nullopt;
  }
  if (failing_) return std::nullopt;
  failing_ = true;
  const auto& failure = written.error();
  logs::warn("brask::profiles", "could not write the transcript",
             {logs::text("file", failure.file.string()), logs::text("error", failure.error)});
  return model::Line::note(transcript_notice(failure.error));
}

}  // namespace net
