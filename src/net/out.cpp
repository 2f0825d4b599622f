#include "net/out.hpp"

#include <algorithm>
#include <iterator>

#include "logs/log.hpp"

namespace net {

std::string transcript_notice(std::string_view error) {
  return "The transcript could not be written: " + std::string(error) + ". The session goes on without it.";
}

Out::Out(EventChannel channel, std::unique_ptr<transcript::Transcript> transcript, OutLimits limits)
    : channel_(std::move(channel)), transcript_(std::move(transcript)), limits_(limits) {}

Out::~Out() { send_held(); }

void Out::wire(Wire event) {
  if (auto* batch = std::get_if<wire::Batch>(&event)) {
    if (transcript_)
      if (auto notice = record(batch->lines)) batch->lines.push_back(std::move(*notice));
    pending_ = batch->pending;
    return send_batch(std::move(*batch));
  }
  // Every other event keeps its place after the lines before it.
  send_held();
  emit(channel_, event);
}

void Out::transcript(const model::Line& line) {
  if (!transcript_) return;
  if (auto notice = record(std::span<const model::Line>(&line, 1))) send_batch(wire::Batch{{std::move(*notice)}, pending_});
}

void Out::release(Clock::time_point now) {
  if (!holding_) return;
  if (channel_.unread() < limits_.unread) return send_held();
  look_at_ = now + limits_.look_every;
}

void Out::send_batch(wire::Batch batch) {
  if (!holding_ && channel_.unread() < limits_.unread) return emit(channel_, Wire{std::move(batch)});
  if (!holding_) {
    holding_ = true;
    look_at_ = Clock::now() + limits_.look_every;
  }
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
