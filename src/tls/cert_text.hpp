#pragma once
// The X.509 reader: a certificate's fingerprint and the texts the user is shown. Reads any bytes
// without failing; a certificate that does not parse still gives a complete CertInfo.

#include <string>
#include <string_view>

#include "tls/cert_info.hpp"

namespace tls {

// SHA-256 of the bytes as presented: 32 lowercase hex pairs joined by ':' (95 characters).
std::string fingerprint(std::string_view der);

// Subject and issuer as "CN=x, O=y" (" + " inside one relative name, certificate order), the
// not-after time as "Dec 17 03:00:00 2026 +00:00". Unreadable: subject "(unreadable
// certificate)", issuer and expiry empty.
CertInfo cert_info(std::string_view der, bool changed, std::string reason);

}  // namespace tls
