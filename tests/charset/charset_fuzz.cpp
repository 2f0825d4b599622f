// Every decoder over the same bytes, cut in two reads; then the encoder over what came out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
  for (charset::Encoding e : charset::all_encodings) {
    charset::Decoder d(e);
    std::string text;
    (void)d.decode(input.substr(0, cut), text);
    (void)d.decode(input.substr(cut), text);
    std::string bytes;
    (void)charset::encode(text, e, bytes);
    (void)charset::encode(input, e, bytes);
  }
  (void)charset::resolve(input);
  (void)charset::read_profile(std::string(input));
  return 0;
}
