// Legacy map files come from old installations and hand edits: any bytes must give a map or
// an error, and every room read must survive being written and read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "map/legacy.hpp"
#include "map/records.hpp"
#include "map/room_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = map::read_area_file(text);
  if (!file) return 0;
  for (const auto& [key, room] : file->rooms) {
    std::string written;
    map::append_json(written, room);
    auto again = json::from_text<map::Room>(written);
    // Texts that are not UTF-8 cannot come back unchanged; the reader refuses such files.
    if (!again || !(*again == room)) std::abort();
  }
  return 0;
}
