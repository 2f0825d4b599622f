#pragma once
// The logging pipeline: a filter that can be replaced while running, then the console, the
// capped log file (written by one background thread) and any further layers (the diagnostics
// ring). The process installs one through logs::init; tests build their own.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.hpp"
#include "logs/capped.hpp"
#include "logs/event.hpp"
#include "logs/filter.hpp"
#include "logs/format.hpp"
#include "logs/queue.hpp"

namespace logs {

inline constexpr std::string_view log_file_name = "brask.log";
inline constexpr std::string_view previous_log_file_name = "brask.log.1";

// Script and plugin output is the user's own: the console shows it, the file and ring never.
bool public_safe(std::string_view target);

struct Options {
  std::optional<std::filesystem::path> dir;  // the Logs folder; nothing: no log file
  std::string level = "info";
  std::optional<std::string> env_filter;  // the environment's filter text, when it is set
  Colour colour = Colour::on;
  std::function<void(std::string_view line)> console;  // standard output when empty
  // A flood of lines must never make a logging thread wait for the disk.
  std::size_t queue_lines = 128'000;
  std::uint64_t file_budget = Capped::run_budget;
  std::vector<std::shared_ptr<Layer>> layers;  // after the file, behind public_safe
};

class Pipeline {
 public:
  // Rotates the log file, installs the filter and the layers and logs the start event.
  explicit Pipeline(Options options);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool enabled(Level level, std::string_view target) const;
  void event(Level level, std::string_view target, std::string_view message,
             std::span<const Field> fields = {});

  // "brask=" + level replaces the filter, unless the filter came from the environment; a level
  // that does not form a filter changes nothing.
  void set_level(std::string_view level);
  bool filter_from_env() const { return from_env_; }

  // Set only when the log file opened this run.
  const std::optional<std::filesystem::path>& log_dir() const { return log_dir_; }
  std::string tail() const;

  // Appends a line through a second handle, past the budget and the queue; flushed to disk.
  void append_direct(std::string_view line);

  // Waits until the writer has written every line queued before the call.
  void flush();

  // Spans: the pipeline decides whether a span is entered; entered spans are on a per-thread
  // stack and enclose every event logged on that thread until they are left.
  bool enter(SpanRecord& span, Level level, std::string_view target,
             std::span<const Field> fields);
  void leave(const SpanRecord& span);

 private:
  void writer_loop();

  std::optional<std::filesystem::path> log_dir_;
  std::atomic<std::shared_ptr<const Filter>> filter_;
  bool from_env_ = false;
  Colour colour_;
  std::function<void(std::string_view)> console_;
  std::vector<std::shared_ptr<Layer>> layers_;
  std::unique_ptr<Capped> capped_;
  std::unique_ptr<BoundedQueue<std::string>> queue_;
  std::timed_mutex file_mutex_;  // keeps the writer's lines and direct lines whole
  // Stopped by the queue's closing, which lets it write every line still queued first.
  base::Worker writer_;
};

// Opens a span on a pipeline for the life of the object, when the filter admits it.
class Span {
 public:
  Span(Pipeline* pipeline, Level level, std::string_view target, std::string_view name,
       std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  Pipeline* pipeline_;
  SpanRecord record_;
};

// The tail of the previous and the current log file, for the bug report.
std::string tail_of(const std::filesystem::path& dir);

}  // namespace logs
