#include "ansi/screen.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace ansi {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

}  // namespace

void Screen::print(std::string_view text) {
  after_mark_ = false;
  while (!text.empty()) {
    // Bytes that can be added before a cap is passed; a cap ends the line after the character
    // that passes it, so the cut falls on a character boundary.
    const std::size_t room = std::min(max_run_bytes + 1 - text_.size(), max_line_bytes + 1 - spans_bytes_ - text_.size());
    if (text.size() < room) {
      text_.append(text);
      column_ += characters(text);
      return;
    }
    std::size_t cut = room;
    while (cut < text.size() && is_continuation(text[cut])) ++cut;
    text_.append(text.substr(0, cut));
    text.remove_prefix(cut);
    end_line();
  }
}

void Screen::control(std::uint32_t code) {
  if (code == '\n') {
    // The mark already ended the line; an empty line the game means comes as a second line end.
    if (std::exchange(after_mark_, false)) return;
    end_line();
  } else if (code == '\t') {
    // Spaces in the style in force, so rows, triggers, copies and finds all see the columns.
    print(std::string(tab_stop - column_ % tab_stop, ' '));
  }
}

void Screen::csi(const Csi& sequence) {
  if (sequence.final == 'm') apply_sgr(sequence);
}

void Screen::close_run() {
  if (text_.empty()) return;
  spans_bytes_ += text_.size();
  spans_.push_back(model::Span{std::move(text_), style_});
  text_.clear();
}

void Screen::end_line(bool prompt) {
  close_run();
  lines_.push_back(model::Line{std::move(spans_), prompt});
  spans_.clear();
  // Most lines hold a few runs: one allocation instead of growing 1, 2, 4.
  spans_.reserve(4);
  spans_bytes_ = 0;
  column_ = 0;
  after_mark_ = false;
}

void Screen::prompt_mark() {
  if (text_.empty() && spans_.empty()) return;
  end_line(true);
  after_mark_ = true;
}

void Screen::end_prompt() {
  if (text_.empty() && spans_.empty()) return;
  end_line(true);
}

std::optional<model::Line> Screen::pending() const {
  if (text_.empty() && spans_.empty()) return std::nullopt;
  model::Line line{spans_, false};
  if (!text_.empty()) line.spans.push_back(model::Span{text_, style_});
  return line;
}

void Screen::apply_sgr(const Csi& s) {
  close_run();
  // Checked before the codes, since a malformed extended colour ends the walk early.
  if (spans_.size() >= max_line_spans) end_line();
  const std::size_t n = s.count;
  const auto& v = s.numbers;
  model::Style& st = style_;
  auto set_extended = [&](bool fg, model::Color color) { (fg ? st.fg : st.bg) = color; };
  for (std::size_t i = 0; i < n;) {
    const unsigned code = v[i];
    std::size_t end = i + 1;
    while (end < n && s.sub[end]) ++end;
    if (end > i + 1) {
      // Colon form (ITU T.416): the sub-parameters belong to this code alone.
      const std::size_t subs = end - i - 1;
      const auto sub = [&](std::size_t k) { return v[i + 1 + k]; };
      if (code == 38 || code == 48) {
        if (sub(0) == 5 && subs >= 2) {
          set_extended(code == 38, model::IndexedColor{static_cast<std::uint8_t>(sub(1) & 0xFF)});
        } else if (sub(0) == 2 && subs == 4) {
          set_extended(code == 38, model::RgbColor{static_cast<std::uint8_t>(sub(1) & 0xFF),
                                                   static_cast<std::uint8_t>(sub(2) & 0xFF),
                                                   static_cast<std::uint8_t>(sub(3) & 0xFF)});
        } else if (sub(0) == 2 && subs >= 5) {  // with the colour-space field
          set_extended(code == 38, model::RgbColor{static_cast<std::uint8_t>(sub(2) & 0xFF),
                                                   static_cast<std::uint8_t>(sub(3) & 0xFF),
                                                   static_cast<std::uint8_t>(sub(4) & 0xFF)});
        }
        i = end;
        continue;
      }
      if (code == 4) {
        st.underline = sub(0) != 0;
        i = end;
        continue;
      }
    }
    i = end;
    switch (code) {
      case 0: st = model::Style{}; break;
      case 1: st.bold = true; break;
      case 2: st.dim = true; break;
      case 3: st.italic = true; break;
      case 4: st.underline = true; break;
      case 7: st.reverse = true; break;
      case 22: st.bold = st.dim = false; break;
      case 23: st.italic = false; break;
      case 24: st.underline = false; break;
      case 27: st.reverse = false; break;
      case 39: st.fg = model::DefaultColor{}; break;
      case 49: st.bg = model::DefaultColor{}; break;
      case 38:
      case 48: {
        // Semicolon form: the numbers after the code, whatever their separators.
        const bool fg = code == 38;
        std::size_t k = i;  // i was advanced past this code's (absent) sub-parameters
        if (k >= n) return;
        if (v[k] == 5) {
          if (k + 1 >= n) return;
          set_extended(fg, model::IndexedColor{static_cast<std::uint8_t>(v[k + 1] & 0xFF)});
          i = k + 2;
        } else if (v[k] == 2) {
          if (k + 3 >= n) return;
          set_extended(fg, model::RgbColor{static_cast<std::uint8_t>(v[k + 1] & 0xFF),
                                           static_cast<std::uint8_t>(v[k + 2] & 0xFF),
                                           static_cast<std::uint8_t>(v[k + 3] & 0xFF)});
          i = k + 4;
        } else {
          i = k + 1;
        }
        break;
      }
      default:
        if (code >= 30 && code <= 37) st.fg = model::IndexedColor{static_cast<std::uint8_t>(code - 30)};
        else if (code >= 40 && code <= 47) st.bg = model::IndexedColor{static_cast<std::uint8_t>(code - 40)};
        else if (code >= 90 && code <= 97) st.fg = model::IndexedColor{static_cast<std::uint8_t>(code - 82)};
        else if (code >= 100 && code <= 107) st.bg = model::IndexedColor{static_cast<std::uint8_t>(code - 92)};
        break;
    }
  }
}

}  // namespace ansi
