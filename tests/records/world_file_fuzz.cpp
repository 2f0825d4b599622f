// Any bytes as a world file: the reader gives a world or a message; a world it gives writes,
// reads back to the same world, and writes the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profiles/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto world = json::from_text<profiles::Profile>(text);
  if (!world) {
    if (world.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string pretty = json::to_pretty(*world);
  auto again = json::from_text<profiles::Profile>(pretty);
  if (!again || !(*again == *world)) std::abort();
  if (json::to_pretty(*again) != pretty) std::abort();
  auto compact = json::from_text<profiles::Profile>(json::to_compact(*world));
  if (!compact || !(*compact == *world)) std::abort();
  return 0;
}
