/*
 * Measures how readable a palette is. contrast passes both colours through luminance, which reads
 * three channels from the hex digits and weights their linear values; text that is not a colour
 * gives nothing at either level.
 */
#include "settings/palette.hpp"

#include <algorithm>
#include <cmath>

namespace settings {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double linear(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::vector<std::string> Palette::default_ansi() {
  return {"#000000", "#cc0000", "#4e9a06", "#c4a000", "#3465a4", "#75507b",
          "#06989a", "#d3d7cf", "#555753", "#ef2929", "#8ae234", "#fce94f",
          "#729fcf", "#ad7fa8", "#34e2e2", "#eeeeec"};
}

std::optional<double> luminance(std::string_view colour) {
  if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    // For i = 1 the digits are at 3 and 4; "cc" gives 12 * 16 + 12 = 204.
    const int hi = hex_digit(colour[1 + 2 * i]);
    const int lo = hex_digit(colour[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channel[i] = hi * 16 + lo;
  }
  return 0.2126 * linear(channel[0]) + 0.7152 * linear(channel[1]) + 0.0722 * linear(channel[2]);
}

std::optional<double> Palette::contrast() const {
  const auto a = luminance(fg);
  const auto b = luminance(bg);
  if (!a || !b) return std::nullopt;
  // The lighter goes on top, so swapping the colours changes nothing: white and black give 1.05 /
  // 0.05 = 21.
  return (std::max(*a, *b) + 0.05) / (std::min(*a, *b) + 0.05);
}

}  // namespace settings
