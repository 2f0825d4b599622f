#pragma once
// The event sink of a connection: every event goes to the page's event channel, and the lines the
// page shows go to the world's transcript first when it keeps one.

#include <memory>
#include <optional>
#include <span>

#include "seam/events.hpp"
#include "net/line_processor.hpp"
#include "seam/wire.hpp"
#include "transcript/transcript.hpp"

namespace net {

// Shown once for each run of failed writes; the session goes on and later batches try again.
std::string transcript_notice(std::string_view error);

class Out final : public EventSink {
 public:
  explicit Out(EventChannel channel, std::unique_ptr<transcript::Transcript> transcript = nullptr);
  // A batch's lines reach the transcript before the page gets the batch.
  void wire(Wire event) override;
  // A line only a pane shows.
  void transcript(const model::Line& line) override;
  const EventChannel& channel() const { return channel_; }

 private:
  // The notice to show when this write starts a run of failures.
  std::optional<model::Line> record(std::span<const model::Line> lines);

  EventChannel channel_;
  std::unique_ptr<transcript::Transcript> transcript_;
  bool failing_ = false;
  // The page's pending line, so a notice outside a batch leaves the prompt where it is.
  std::optional<model::Line> pending_;
};

}  // namespace net
