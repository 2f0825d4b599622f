#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/catalog.hpp"

// Any bytes: a list or an error, and a list written out reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = catalog::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) {
    auto again = catalog::parse(catalog::to_json(*parsed));
    if (!again || *again != *parsed) __builtin_trap();
  }
  return 0;
}
