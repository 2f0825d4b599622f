#include "net/out.hpp"

#include "logs/log.hpp"

namespace net {

std::string transcript_notice(std::string_view error) {
  return "The transcript could not be written: " + std::string(error) + ". The session goes on without it.";
}

Out::Out(EventChannel channel, std::unique_ptr<transcript::Transcript> transcript)
    : channel_(std::move(channel)), transcript_(std::move(transcript)) {}

void Out::wire(Wire event) {
  if (auto* batch = std::get_if<wire::Batch>(&event)) {
    if (transcript_)
      if (auto notice = record(batch->lines)) batch->lines.push_back(std::move(*notice));
    pending_ = batch->pending;
  }
  emit(channel_, event);
}

void Out::transcript(const model::Line& line) {
  if (!transcript_) return;
  if (auto notice = record(std::span<const model::Line>(&line, 1)))
    emit(channel_, wire::Batch{{std::move(*notice)}, pending_});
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
