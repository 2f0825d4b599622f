#pragma once
// What the user is shown of a server certificate that the public roots did not vouch for.

#include <string>

namespace tls {

// Every field is always written, even when empty.
struct CertInfo {
  std::string fingerprint;  // SHA-256 of the DER bytes, lowercase hex pairs joined by ':'
  std::string subject;      // "(unreadable certificate)" when it cannot be parsed
  std::string issuer;
  std::string expires;
  bool changed = false;  // the world had a different pin before
  std::string reason;    // why the public-root validation failed
  friend bool operator==(const CertInfo&, const CertInfo&) = default;
};

}  // namespace tls
