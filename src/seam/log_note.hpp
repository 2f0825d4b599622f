#pragma once
// A log event that the connection layer hands up instead of logging itself, so the codecs and the
// chunk handling stay free of the logging module and tests can read what would be logged.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

enum class LogLevel { Info, Warn, Error };

struct LogNote {
  LogLevel level = LogLevel::Info;
  std::string_view target;  // such as "brask::telnet"; always a literal
  std::string message;
  std::vector<std::pair<std::string_view, std::string>> fields;
  friend bool operator==(const LogNote&, const LogNote&) = default;
};

using LogSink = std::function<void(LogNote)>;

}  // namespace net
