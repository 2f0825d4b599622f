#pragma once
// The process-wide logging pipeline, set up once at start-up by logs::init. Every thread may
// log at any time; before init, events go nowhere.
//
//   logs::info("brask::net", "gmcp enabled", {{"opt", 201}});
//   logs::warn("brask::profiles", "skipping unreadable profile",
//              {logs::display("file", name), logs::display("error", why)});
//   logs::ScopedSpan session(logs::Level::info, "brask::net", "session", {{"sid", sid}});
//
// Never log a secret (a password, a login command): fields reach the file and the ring.

#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "logs/event.hpp"
#include "logs/pipeline.hpp"

namespace logs {

// The environment variable whose filter, when it parses, governs the whole run.
inline constexpr const char* filter_variable = "BRASK_LOG";

// Rotates and opens the log file in log_dir (none: console only), installs the filter, the
// console, file and diagnostics layers, logs the start event and installs the panic hook.
// A second call panics.
void init(std::optional<std::filesystem::path> log_dir, std::string level);

Pipeline* installed();

bool enabled(Level level, std::string_view target);
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::trace, target, message, fields);
}

// A span of the installed pipeline, entered for the life of the object when the filter admits
// it.
class ScopedSpan : public Span {
 public:
  ScopedSpan(Level level, std::string_view target, std::string_view name,
             std::initializer_list<Field> fields = {})
      : Span(installed(), level, target, name, fields) {}
};

// Applies the settings' level while running; nothing when the environment chose the filter.
void set_level(std::string_view level);
// False when the environment's filter governs this run.
bool log_level_is_ours();

// The page's commands.
std::string tail();
void log_ui(std::string_view text);
void log_ui_error(std::string_view text);

// The panic hook: logs the panic, appends "PANIC at {at}: {message}" to the log file and
// reports it on standard error. Thread and task entries call it with what they caught.
void report_panic(std::string_view at, std::string_view message);
// The same for an exception caught by catch (...): a non-text payload gets a fixed message.
void report_exception(std::string_view at, std::exception_ptr error);

// Makes a panic that nothing caught (std::terminate) go through the hook first.
void hook_panics();

}  // namespace logs
