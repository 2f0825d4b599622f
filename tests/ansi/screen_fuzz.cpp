// The ANSI screen over any text, cut in two reads, with a prompt mark between them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ansi/screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
  ansi::Screen screen;
  screen.feed(input.substr(0, cut));
  if (data[0] & 1) screen.prompt_mark();
  if (data[0] & 2) screen.end_prompt();
  screen.feed(input.substr(cut));
  (void)screen.pending();
  (void)screen.take_lines();
  return 0;
}
