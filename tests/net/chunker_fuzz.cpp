// The whole road of a chunk: telnet with MCCP2, the decoder picked by the first byte, the screen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/chunker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto charset = std::make_shared<net::Charset>();
  charset->set(charset::all_encodings[data[0] % charset::all_encodings.size()], data[0] & 0x80);
  net::Chunker chunker(charset, net::Feeds{}, net::Chunker::Options{(data[1] & 1) != 0});
  (void)net::run_chunk(chunker, "\xFF\xFB\x56\xFF\xFB\x2A\xFF\xFB\x46\xFF\xFB\xC9");
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = input.empty() ? 0 : data[1] % (input.size() + 1);
  (void)net::run_chunk(chunker, input.substr(0, cut));
  (void)net::run_chunk(chunker, input.substr(cut));
  (void)chunker.pending();
  return 0;
}
