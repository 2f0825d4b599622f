// Telnet with MCCP2: the first byte picks where the input is cut into two reads; compression is
// agreed first so that the fuzzer reaches the inflater.
#include <cstddef>
#include <cstdint>
#include <string>

#include "telnet/telnet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  telnet::Telnet t(size % 2 ? charset::Encoding::Utf8 : charset::Encoding::Windows1251, size % 3 == 0);
  std::string out, reply;
  const std::string agree = "\xFF\xFB\x56\xFF\xFB\x2A\xFF\xFD\x18\xFF\xFB\x46";
  (void)t.feed(agree, out, reply);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
  (void)t.feed(input.substr(0, cut), out, reply);
  (void)t.feed(input.substr(cut), out, reply);
  (void)t.take_notices();
  return 0;
}
