// Any bytes as a settings file: the reader answers settings or a message, and what it accepts
// writes back and reads again as the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = json::from_text<settings::Settings>(text);
  if (!settings) return 0;
  auto again = json::from_text<settings::Settings>(json::to_pretty(*settings));
  if (!again || !(*again == *settings)) std::abort();
  (void)settings->palette.contrast();
  for (const auto& colour : settings->palette.ansi) (void)settings::luminance(colour);
  return 0;
}
