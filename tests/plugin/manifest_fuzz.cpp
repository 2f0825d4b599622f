#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/load.hpp"
#include "plugin/manifest.hpp"

// Any bytes as "plugin.json": a manifest or an error. A manifest read back from its own file form
// is the same manifest and writes the same bytes; the checks never fail on it by crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = plugin::read_manifest(text);
  if (!m) return 0;
  (void)plugin::validate(*m);
  const std::string pretty = plugin::manifest_pretty(*m);
  auto again = plugin::read_manifest(pretty);
  if (!again) __builtin_trap();
  // digest and messages are not read, and were empty after the first read too.
  if (!(*again == *m) || plugin::manifest_pretty(*again) != pretty) __builtin_trap();
  auto compact = plugin::read_manifest(plugin::manifest_compact(*m));
  if (!compact || !(*compact == *m)) __builtin_trap();
  return 0;
}
