#include "logs/pipeline.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace logs {

namespace {

thread_local std::vector<const SpanRecord*> t_spans;

std::shared_ptr<const Filter> level_filter(std::string_view level) {
  auto filter = Filter::parse("brask=" + std::string(level));
  if (!filter) return nullptr;
  return std::make_shared<const Filter>(std::move(*filter));
}

// A run writes at most its budget of a few megabytes; a larger file in the log folder is not ours.
constexpr std::size_t max_log_file_bytes = 64 << 20;

std::string read_lossy(const std::filesystem::path& file) {
  auto bytes = base::read_bounded(file, max_log_file_bytes);
  if (!bytes) return {};
  return base::utf8::lossy(*bytes);
}

}  // namespace

bool public_safe(std::string_view target) { return !target.starts_with("brask::script::log"); }

Pipeline::Pipeline(Options options)
    : colour_(options.colour), console_(std::move(options.console)),
      layers_(std::move(options.layers)) {
  if (options.dir) {
    const auto current = *options.dir / log_file_name;
    const auto previous = *options.dir / previous_log_file_name;
    std::error_code ignored;
    std::filesystem::remove(previous, ignored);
    std::filesystem::rename(current, previous, ignored);
    // Appending keeps the writer's lines and the panic hook's direct lines from overwriting
    // each other through their separate handles.
    const int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                          0666);
    if (fd >= 0) {
      log_dir_ = *options.dir;
      capped_ = std::make_unique<Capped>(Fd(fd), options.file_budget);
      queue_ = std::make_unique<BoundedQueue<std::string>>(options.queue_lines);
    }
  }

  std::shared_ptr<const Filter> filter;
  if (options.env_filter) {
    if (auto parsed = Filter::parse(*options.env_filter)) {
      filter = std::make_shared<const Filter>(std::move(*parsed));
      from_env_ = true;
    }
  }
  if (!filter) filter = level_filter(options.level);
  if (!filter) filter = level_filter("info");
  filter_.store(std::move(filter));

  if (queue_) writer_ = base::Worker([this](std::stop_token) { writer_loop(); });

  if (log_dir_) {
    const Field fields[] = {text("version", BRASK_VERSION)};
    event(Level::info, "brask", "log opened", fields);
  } else {
    event(Level::warn, "brask", "log directory unavailable; file logging off this run");
  }
}

Pipeline::~Pipeline() {
  if (queue_) {
    queue_->close();
    writer_.join();
  }
}

bool Pipeline::enabled(Level level, std::string_view target) const {
  return filter_.load()->admits(level, target);
}

void Pipeline::event(Level level, std::string_view target, std::string_view message,
                     std::span<const Field> fields) {
  if (!enabled(level, target)) return;
  const Event ev{level, target, message, fields, t_spans};
  const auto now = std::chrono::system_clock::now();
  const std::string shown = format_line(ev, now, colour_);
  if (console_) {
    console_(shown);
  } else {
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
  }
  if (!public_safe(target)) return;
  // The file never has colour; a full queue drops this line.
  if (queue_) queue_->try_push(colour_ == Colour::on ? format_line(ev, now, Colour::off) : shown);
  for (const auto& layer : layers_) layer->on_event(ev);
}

void Pipeline::set_level(std::string_view level) {
  if (from_env_) return;
  if (auto filter = level_filter(level)) filter_.store(std::move(filter));
}

std::string Pipeline::tail() const {
  if (!log_dir_) return {};
  return tail_of(*log_dir_);
}

std::string tail_of(const std::filesystem::path& dir) {
  // Invalid bytes become U+FFFD rather than hiding the whole file: a capped run's cut can fall
  // inside a character.
  const std::string previous = read_lossy(dir / previous_log_file_name);
  const std::string current = read_lossy(dir / log_file_name);
  std::string out;
  if (!previous.empty()) {
    out += "=== previous run ===\n";
    out += previous;
  }
  if (!current.empty()) {
    out += "=== this run ===\n";
    out += current;
  }
  constexpr std::size_t keep = 30'000;
  if (base::utf8::count(out) > keep) out = "[\xE2\x80\xA6truncated\xE2\x80\xA6]\n" + std::string(base::utf8::last(out, keep));
  return out;
}

void Pipeline::append_direct(std::string_view line) {
  if (!log_dir_) return;
  Fd fd(::open((*log_dir_ / log_file_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
               0666));
  if (!fd) return;
  // A writer stuck on a slow disk must not keep a panic from being recorded.
  const bool locked = file_mutex_.try_lock_for(std::chrono::milliseconds(200));
  write_all(fd.get(), line);
  ::fsync(fd.get());
  if (locked) file_mutex_.unlock();
}

void Pipeline::flush() {
  if (queue_) queue_->wait_drained();
}

void Pipeline::writer_loop() {
  while (auto line = queue_->pop()) {
    {
      std::lock_guard lock(file_mutex_);
      capped_->write(*line);  // errors are ignored: the next line may fare better
    }
    queue_->mark_done();
  }
}

bool Pipeline::enter(SpanRecord& span, Level level, std::string_view target,
                     std::span<const Field> fields) {
  if (!enabled(level, target)) return false;
  append_fields(span.fields_text, fields);
  for (const auto& layer : layers_) layer->on_new_span(span, fields);
  t_spans.push_back(&span);
  return true;
}

void Pipeline::leave(const SpanRecord& span) {
  // Spans are left in the reverse order of entering on their thread (they are scoped objects).
  if (!t_spans.empty() && t_spans.back() == &span) t_spans.pop_back();
}

Span::Span(Pipeline* pipeline, Level level, std::string_view target, std::string_view name,
           std::initializer_list<Field> fields)
    : pipeline_(pipeline) {
  record_.name = std::string(name);
  if (pipeline_ &&
      !pipeline_->enter(record_, level, target, std::span<const Field>(fields.begin(), fields.size())))
    pipeline_ = nullptr;
}

Span::~Span() {
  if (pipeline_) pipeline_->leave(record_);
}

}  // namespace logs
