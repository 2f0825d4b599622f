#include "net/replay.hpp"

#include <memory>

#include "model/json.hpp"
#include "net/chunker.hpp"

namespace net {

Replayed replay(std::string_view input, std::size_t chunk, const std::optional<std::string>& label) {
  Replayed r;
  auto log = [&r](const LogNote& note) {
    r.log += (note.level == LogLevel::Warn ? "WARN " : "INFO ") + std::string(note.target) + ": " + note.message;
    for (const auto& [key, value] : note.fields) r.log += " " + std::string(key) + "=" + value;
    r.log += "\n";
  };
  // A label given is explicit, even an unknown one.
  auto charset = std::make_shared<Charset>();
  const auto profile = charset::read_profile(label);
  if (profile.unknown)
    log({LogLevel::Warn, "brask::profiles", std::string(charset::unknown_encoding_warning), {{"encoding", *profile.unknown}}});
  charset->set(profile.encoding, label.has_value());

  Chunker chunker(charset, Feeds{}, Chunker::Options{true}, log);
  std::string written;
  if (chunk == 0) chunk = replay_default_chunk;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    ChunkResult result = run_chunk(chunker, input.substr(at, chunk));
    written += result.written;
    for (const auto& note : result.notes) r.out += model::to_json(note) + "\n";
    if (result.decoded)
      for (const auto& line : result.decoded->lines) r.out += model::to_json(line) + "\n";
    if (result.error) {
      r.log += "closed: " + *result.error + ".\n";
      break;
    }
  }
  if (auto pending = chunker.pending()) r.out += model::to_json(*pending) + "\n";
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned char c : written) {
    r.out.push_back(digits[c >> 4]);
    r.out.push_back(digits[c & 15]);
  }
  r.out += "\n";
  return r;
}

}  // namespace net
