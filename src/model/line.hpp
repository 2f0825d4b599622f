#pragma once
// Styled text: what every piece of game output, and every line the client adds itself, is made of.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace model {

struct DefaultColor {
  friend bool operator==(const DefaultColor&, const DefaultColor&) = default;
};
struct IndexedColor {
  std::uint8_t i = 0;
  friend bool operator==(const IndexedColor&, const IndexedColor&) = default;
};
struct RgbColor {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The default colour, one of the 256 terminal colours, or a 24-bit colour.
using Color = std::variant<DefaultColor, IndexedColor, RgbColor>;

struct Style {
  Color fg;
  Color bg;
  bool bold = false;
  bool dim = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  friend bool operator==(const Style&, const Style&) = default;
};

struct Span {
  std::string text;
  Style style;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Line {
  std::vector<Span> spans;
  bool prompt = false;
  friend bool operator==(const Line&, const Line&) = default;

  // A line made from plain text: one span in the given style, never a prompt.
  static Line plain(std::string text, Style style = {});
  // The client's own notices: default colours, dim, nothing else.
  static Line note(std::string text);
  // The characters of every span, in order.
  std::string text() const;
};

}  // namespace model
