// The report service's reply is outside bytes: any of them reads as a reply or as none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const support::Reply reply = support::read_reply(body);
  // Only what the body held can come back.
  if (reply.url.size() > size || reply.error.size() > size) __builtin_trap();
  return 0;
}
