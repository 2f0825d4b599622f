// Any bytes as a user-dirs.dirs file: a documents folder or none, never a crash.
#include <cstdint>
#include <string_view>

#include "datadir/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)datadir::documents_in_user_dirs(text, "/home/player");
  (void)datadir::slug(text);
  return 0;
}
