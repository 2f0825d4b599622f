#pragma once
// A colour palette: the 16 ANSI colours, the default text colour and the background, each
// "#" and six hexadecimal digits. Carried by the settings, a world and a world export.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace settings {

struct Palette {
  std::vector<std::string> ansi = default_ansi();
  std::string fg = "#dddddd";
  std::string bg = "#111111";

  static std::vector<std::string> default_ansi();

  // The WCAG contrast ratio of fg on bg, 1 to 21; nothing when either is not a colour.
  std::optional<double> contrast() const;

  bool operator==(const Palette&) const = default;
};

// The WCAG 2.0 relative luminance of "#rrggbb" (either case), 0 to 1; nothing for any other
// text.
std::optional<double> luminance(std::string_view colour);

}  // namespace settings

// Read as an object (unknown keys skipped, absent keys defaulted, a repeated key refused) or an
// array of the values in key order; neither the number of colours nor their form is checked.
template <>
struct json::Describe<settings::Palette> {
  static constexpr std::string_view expecting = "struct Palette";
  static constexpr auto fields = std::tuple{json::field("ansi", &settings::Palette::ansi),
                                            json::field("fg", &settings::Palette::fg),
                                            json::field("bg", &settings::Palette::bg)};
};
