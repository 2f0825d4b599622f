#pragma once
// Raw telnet bytes for tests: byte lists and MCCP2 payloads.

#include <zlib.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace telnet_test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The text as one zlib stream; unfinished, it is only flushed and stays open.
inline std::string deflate_all(std::string_view text, bool finish = true) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace telnet_test
