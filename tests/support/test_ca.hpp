#pragma once
// Throw-away certificates for TLS tests: a CA of our own and server certificates made at start,
// good, expired or naming another host, so no test depends on files or on the clock of a fixture.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct CertSpec {
  std::string common_name;
  std::vector<std::string> alt_names;  // in OpenSSL's form: "IP:127.0.0.1", "DNS:localhost"
  long valid_from = -3600;             // seconds from now
  long valid_until = 24 * 3600;
  bool is_ca = false;
};

class Certificate {
 public:
  // issuer null: self-signed.
  static Certificate make(const CertSpec& spec, const Certificate* issuer = nullptr);

  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string pem() const;
  std::string der() const;

 private:
  struct FreeCert {
    void operator()(X509* c) const;
  };
  struct FreeKey {
    void operator()(EVP_PKEY* k) const;
  };
  std::unique_ptr<X509, FreeCert> cert_;
  std::unique_ptr<EVP_PKEY, FreeKey> key_;
};

}  // namespace testing_support
