// zlib cannot start a stream when it has no memory for one. This binary alone replaces
// inflateInit_ with one that fails while `refuse_inflate` is set, and passes through otherwise.
#include <dlfcn.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet/telnet.hpp"
#include "telnet/telnet_fixture.hpp"

namespace {
bool refuse_inflate = false;
}  // namespace

extern "C" int inflateInit_(z_streamp stream, const char* version, int size) {
  if (refuse_inflate) return Z_MEM_ERROR;
  using Real = int (*)(z_streamp, const char*, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "inflateInit_"));
  return real(stream, version, size);
}

namespace {

using telnet::Event;
using telnet_test::bytes;
using telnet_test::deflate_all;

TEST(TelnetCodec, CompressionThatCannotStartStopsReadingTheStream) {
  telnet::Telnet t;
  std::string data, reply;
  t.feed(bytes({255, 251, 86}), data, reply);
  refuse_inflate = true;
  data.clear();
  const auto events = t.feed("a" + bytes({255, 250, 86, 255, 240}) + deflate_all("hello") + "b", data, reply);
  refuse_inflate = false;
  EXPECT_EQ(events, (std::vector<Event>{Event::Error{"the game's compressed stream is malformed"}}));
  EXPECT_EQ(data, "a");  // none of the compressed bytes reach the screen as text
  EXPECT_FALSE(t.compressing());
  data.clear();
  EXPECT_TRUE(t.feed("later", data, reply).empty());
  EXPECT_EQ(data, "");
}

}  // namespace
