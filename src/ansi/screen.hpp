#pragma once
// Turns decoded game text into finished styled lines. Not a terminal emulator: no grid, cursor or
// modes; only printable characters, the line feed, the TAB and SGR sequences have an effect.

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
// A TAB moves to the next multiple of this many columns, as a terminal draws it.
inline constexpr std::size_t tab_stop = 8;

class Screen : private Handler {
 public:
  // Feeds decoded text through the screen's own parser.
  void feed(std::string_view text) { parser_.feed(text, *this); }

  // A telnet prompt mark (GA or EOR): ends the current line as a prompt, nothing when the line is
  // empty. A line end straight after it ends nothing more: many games follow the mark with CR LF.
  void prompt_mark();
  // Ends the current line as a prompt without a mark (the player's input is about to go out);
  // nothing when the line is empty.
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
  // Characters (code points) on the current line, where a TAB counts its columns from.
  std::size_t column_ = 0;
  // A prompt mark ended the line and nothing has come since.
  bool after_mark_ = false;
  std::vector<model::Line> lines_;
  model::Style style_;
  Parser parser_;
};

}  // namespace ansi
