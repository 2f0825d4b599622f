#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/locales.hpp"
#include "plugin/text.hpp"

// Any bytes as a locale file: a table within the limits with only clean texts, or an error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!plugin::valid_utf8(text)) return 0;  // the reader refuses such files before parsing
  auto table = plugin::parse_locale("en", text);
  if (!table) return 0;
  if (table->size() > plugin::max_locale_strings) __builtin_trap();
  for (const auto& [key, value] : *table) {
    if (key.empty() || key.size() > plugin::max_locale_key_bytes) __builtin_trap();
    if (plugin::clean_msg(value) != value) __builtin_trap();
  }
  return 0;
}
