#pragma once
// The public root certificates compiled into the program, one PEM text each. Generated at build
// time from Debian's ca-certificates (its Mozilla folder, not the merged bundle, which may hold
// the build machine's local CAs).

#include <span>
#include <string_view>

namespace tls {

std::span<const std::string_view> public_roots();

}  // namespace tls
