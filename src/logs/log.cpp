/*
 * Keeps one process-wide pipeline behind an atomic pointer and forwards logging calls to it. Until
 * init has stored that pointer, events are dropped and queries return defaults. After the store,
 * init registers a flush for normal exit and a terminate handler. Panics and uncaught exceptions
 * meet in report_panic, which tries the pipeline, a direct write to the log file and standard
 * error.
 */
#include "logs/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/panic.hpp"
#include "base/utf8.hpp"
#include "logs/ring_layer.hpp"

namespace logs {

namespace {

// Installed once and never destroyed: threads may still log while the process exits.
std::atomic<Pipeline*> g_pipeline{nullptr};
std::terminate_handler g_previous_terminate = nullptr;

constexpr std::size_t ui_text_chars = 500;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The installed pipeline's destructor never runs, so without this flush, lines still queued for
// the writer thread could be lost at exit.
void flush_at_exit() {
  if (Pipeline* p = g_pipeline.load()) p->flush();
}

// With no exception in flight current_exception is null and nothing is reported. The abort covers
// a missing previous handler, or one that returns.
[[noreturn]] void on_terminate() {
  if (std::exception_ptr error = std::current_exception())
    report_exception("uncaught exception", error);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void init(std::optional<std::filesystem::path> log_dir, std::string level) {
  Options options;
  options.dir = std::move(log_dir);
  options.level = std::move(level);
  options.env_filter = env(filter_variable);
  // NO_COLOR switches colour off only when it holds some valid text.
  const auto no_color = env("NO_COLOR");
  options.colour =
      no_color && !no_color->empty() && base::utf8::valid(*no_color) ? Colour::off : Colour::on;
  options.layers.push_back(std::make_shared<RingLayer>());

  static std::mutex init_mutex;
  // Makes the check and the store one step, so of two racing callers only one builds a pipeline.
  std::lock_guard lock(init_mutex);
  if (g_pipeline.load()) base::panic("logging is already set up");
  g_pipeline.store(new Pipeline(std::move(options)));
  std::atexit(flush_at_exit);
  hook_panics();
}

Pipeline* installed() { return g_pipeline.load(); }

bool enabled(Level level, std::string_view target) {
  Pipeline* p = g_pipeline.load();
  return p && p->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (Pipeline* p = g_pipeline.load())
    p->event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void set_level(std::string_view level) {
  if (Pipeline* p = g_pipeline.load()) p->set_level(level);
}

// Also true before init, when no filter exists yet.
bool log_level_is_ours() {
  Pipeline* p = g_pipeline.load();
  return !(p && p->filter_from_env());
}

std::string tail() {
  Pipeline* p = g_pipeline.load();
  return p ? p->tail() : std::string();
}

void log_ui(std::string_view text) {
  event(Level::info, "brask::ui", base::utf8::first(base::utf8::lossy(text), ui_text_chars));
}

void log_ui_error(std::string_view text) {
  event(Level::error, "brask::ui", base::utf8::first(base::utf8::lossy(text), ui_text_chars));
}

// The event can be filtered out or dropped by a full queue; the direct line passes by both, and
// standard error needs no pipeline at all.
void report_panic(std::string_view at, std::string_view message) {
  event(Level::error, "brask", "panic", {display("msg", message), display("at", at)});
  // A panic's message can quote what a game sent: it reaches the file and the terminal escaped.
  if (Pipeline* p = g_pipeline.load()) {
    std::string line = "PANIC at ";
    append_clean(line, at);
    line += ": ";
    append_clean(line, message);
    line += '\n';
    p->append_direct(line);
  }
  std::string report = "panicked at ";
  append_clean(report, at);
  report += ":\n";
  append_clean(report, message);
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
}

// Rethrows to recover the payload's type. A null exception pointer or a null C string ends in the
// fixed message.
void report_exception(std::string_view at, std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    report_panic(at, "non-string panic payload");
  } catch (const std::exception& e) {
    report_panic(at, e.what());
  } catch (const std::string& s) {
    report_panic(at, s);
  } catch (const char* s) {
    report_panic(at, s ? s : "non-string panic payload");
  } catch (...) {
    report_panic(at, "non-string panic payload");
  }
}

// Must take effect once: a second set_terminate would return on_terminate itself as the previous
// handler, which would then call itself without end.
void hook_panics() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

}  // namespace logs
