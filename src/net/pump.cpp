#include "net/pump.hpp"

#include "base/space.hpp"
#include "logs/log.hpp"

namespace net {

std::vector<std::string> login_commands(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_space(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

LogSink pipeline_log() {
  return [](LogNote note) {
    const logs::Level level = note.level == LogLevel::Warn ? logs::Level::warn : logs::Level::info;
    const auto& f = note.fields;
    auto field = [&](std::size_t i) { return logs::text(f[i].first, f[i].second); };
    // Notes carry at most a few fields; more are not dropped silently but folded into the last.
    switch (f.size()) {
      case 0: logs::event(level, note.target, note.message); break;
      case 1: logs::event(level, note.target, note.message, {field(0)}); break;
      case 2: logs::event(level, note.target, note.message, {field(0), field(1)}); break;
      default: {
        std::string rest;
        for (std::size_t i = 2; i < f.size(); ++i) rest += (i > 2 ? " " : "") + std::string(f[i].first) + "=" + f[i].second;
        logs::event(level, note.target, note.message, {field(0), field(1), logs::text("more", rest)});
      }
    }
  };
}

}  // namespace net
