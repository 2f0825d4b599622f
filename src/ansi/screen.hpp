#pragma once
// Turns decoded game text into finished styled lines. Not a terminal emulator: no grid, cursor or
// modes; only printable characters, the line feed and SGR sequences have an effect.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/parser.hpp"
#include "model/line.hpp"

namespace ansi {

// A run (text in one style) longer than this ends the line.
inline constexpr std::size_t max_run_bytes = 65535;
// A line that SGR sequences keep splitting but that never ends would grow without bound, and be
// repeated as the pending line of every batch: it ends past this much text or at this many spans.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;
inline constexpr std::size_t max_line_spans = 4096;

class Screen : private Handler {
 public:
  // Feeds decoded text through the screen's own parser.
  void feed(std::string_view text) { parser_.feed(text, *this); }

  // Ends the current line as a prompt (telnet GA or EOR); nothing when the line is empty.
  void end_prompt();
  // The unfinished line, copied; none when nothing is pending.
  std::optional<model::Line> pending() const;
  // Moves the finished lines out.
  std::vector<model::Line> take_lines() { return std::move(lines_); }
  const std::vector<model::Line>& lines() const { return lines_; }
  const model::Style& style() const { return style_; }

 private:
  void print(std::string_view text) override;
  void control(std::uint32_t code) override;
  void csi(const Csi& sequence) override;

  void end_line(bool prompt = false);
  void close_run();
  void apply_sgr(const Csi& sequence);

  std::string text_;
  std::vector<model::Span> spans_;
  std::size_t spans_bytes_ = 0;
  std::vector<model::Line> lines_;
  model::Style style_;
  Parser parser_;
};

}  // namespace ansi
