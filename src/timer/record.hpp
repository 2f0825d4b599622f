#pragma once
// The timer record: commands or Lua fired every so many seconds or at a time of day.

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace timer {

enum class Mode { every, at };

struct Timer {
  std::string id;
  std::string name;
  std::string group;
  bool enabled = true;
  double interval_secs = 0;
  std::string command;  // one command per line, or Lua when `code` is set
  bool code = false;
  Mode mode = Mode::every;
  std::string at;  // "HH:MM" or "HH:MM:SS" in mode at
  bool one_shot = false;
  bool delete_after = false;
  bool vary = false;
  double max_secs = 0;
  // The plugin that supplied the timer; in memory only, never read or written.
  std::optional<std::string> owner;

  bool operator==(const Timer&) const = default;
};

}  // namespace timer

template <>
struct json::Codec<timer::Mode> {
  static base::Status read(Source& source, timer::Mode& out);
  static void write(Writer& writer, const timer::Mode& value);
};

template <>
struct json::Codec<timer::Timer> {
  static base::Status read(Source& source, timer::Timer& out);
  static void write(Writer& writer, const timer::Timer& value);
};
