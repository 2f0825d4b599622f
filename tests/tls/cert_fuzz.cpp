// The certificate reader over any bytes: every field filled, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tls/cert_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view der(reinterpret_cast<const char*>(data), size);
  tls::CertInfo info = tls::cert_info(der, false, "fuzz");
  if (info.fingerprint.size() != 95 || info.subject.empty()) std::abort();
  return 0;
}
