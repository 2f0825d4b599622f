/*
 * Runs the given input through the chunker and line processor of a live connection, without a
 * stream, and returns the outcome as text. Each piece is decoded, its lines meet the triggers, and
 * the resulting commands are printed among the events the processor sends to the printer. All of
 * these append to one string, so the order of calls is the order of the output. Bytes meant for
 * the server are gathered apart and come last, as one line of hex.
 */
#include "net/replay.hpp"

#include <memory>

#include "json/escape.hpp"
#include "model/json.hpp"
#include "net/chunker.hpp"
#include "net/line_processor.hpp"

namespace net {

namespace {

struct Printer final : EventSink {
  std::string& out;
  explicit Printer(std::string& out) : out(out) {}
  // The final pending line is printed once, at the end, so a batch prints only its lines.
  void wire(Wire event) override {
    if (auto* batch = std::get_if<wire::Batch>(&event)) {
      for (const auto& line : batch->lines) out += model::to_json(line) + "\n";
      return;
    }
    out += to_json(event) + "\n";
  }
  void transcript(const model::Line&) override {}
};

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  // Unsigned, so 0xFF indexes 15 twice and gives "ff"; a signed char would shift to a negative
  // index.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
}

// A count of 1.5 arrives as 1.500000 and leaves as 1.5; a count of 2 stops at 2.0, as one digit
// stays after the point.
std::string seconds(trigger::Delay delay) {
  std::string text = std::to_string(delay.count());
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

}  // namespace

Replayed replay(std::string_view input, std::size_t chunk, const std::optional<std::string>& label,
                const trigger::CompiledList& triggers) {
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
  Printer printer(r.out);
  LineProcessor lines(LineProcessor::Cells{std::make_shared<base::Locked<trigger::CompiledList>>("triggers", triggers),
                                           std::make_shared<base::Locked<trigger::CompiledList>>("aliases"), charset},
                      printer, std::make_unique<NoScripts>(log), log);
  std::string written;
  // A step of zero would keep the loop at the first byte for good.
  if (chunk == 0) chunk = replay_default_chunk;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    ChunkResult result = run_chunk(chunker, input.substr(at, chunk));
    written += result.written;
    for (const auto& note : result.notes) r.out += model::to_json(note) + "\n";
    if (result.decoded) {
      r.lines += result.decoded->lines.size();
      Sends sends = lines.process(std::move(result.decoded->lines));
      for (const auto& command : sends.commands) {
        r.out += R"({"send":)";
        json::append_quoted(r.out, command);
        r.out += "}\n";
        // A command the encoding cannot hold adds no bytes, though its send line is already
        // printed.
        if (auto bytes = encoded(command, charset->get(), log)) written += *bytes;
      }
      // Delayed items are printed with their delay but never run, so their bytes stay out of the
      // final hex.
      for (const auto& item : sends.delayed) {
        if (const auto* raw = std::get_if<DelayedRaw>(&item)) {
          r.out += R"({"send_after":)" + seconds(raw->delay) + R"(,"bytes":")";
          append_hex(r.out, raw->bytes);
          r.out += "\"}\n";
        } else {
          const auto& job = std::get<DelayedJob>(item);
          r.out += R"({"job_after":)" + seconds(job.delay) + R"(,"source":)";
          json::append_quoted(r.out, job.job.source);
          r.out += "}\n";
        }
      }
      lines.finish(result.decoded->pending, Clock::now());
    }
    lines.switch_off_failing_rules();
    if (result.error) {
      r.log += "closed: " + *result.error + ".\n";
      break;
    }
  }
  // Nothing here polls hold_until, so lines still held for a multi-line rule come out now, ahead
  // of the unfinished line that follows them.
  lines.release_all(std::nullopt);
  if (auto pending = chunker.pending()) r.out += model::to_json(*pending) + "\n";
  append_hex(r.out, written);
  r.out += "\n";
  return r;
}

}  // namespace net
