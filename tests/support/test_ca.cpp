/*
 * Builds X.509 certificates in memory with OpenSSL, each with a fresh P-256 key and signed either
 * by itself or by another Certificate. The names, validity and extensions are filled in first and
 * the signature comes last, because it covers all of them. The finished object owns both
 * certificate and key, and can be written out as PEM or DER.
 */
#include "support/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace testing_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names issuer and subject for extensions that refer to them; for a self-signed
  // certificate both are the same object.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // Position -1 appends. The certificate takes a copy, so the extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Two certificates with one issuer and one serial would confuse a verifier's cache.
std::atomic<long> next_serial{1};

}  // namespace

void Certificate::FreeCert::operator()(X509* c) const { X509_free(c); }
void Certificate::FreeKey::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

Certificate Certificate::make(const CertSpec& spec, const Certificate* issuer) {
  Certificate out;
  out.key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(out.key_ != nullptr, "key");
  out.cert_.reset(X509_new());
  X509* cert = out.cert_.get();
  // The field counts from zero, so 2 means version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), spec.valid_from);
  // Both limits are offsets from now in seconds: -7200 and -3600 make a certificate that expired
  // an hour ago.
  X509_gmtime_adj(X509_getm_notAfter(cert), spec.valid_until);
  X509_set_pubkey(cert, out.key_.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1,
                             -1, 0);
  X509* signer = issuer ? issuer->cert() : cert;
  // When self-signed, the signer is this very certificate, so its subject must already be set
  // before it is copied as the issuer.
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (spec.is_ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "CA:FALSE");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  if (!spec.alt_names.empty()) {
    std::string names;
    for (const auto& n : spec.alt_names) names += (names.empty() ? "" : ",") + n;
    add_ext(cert, signer, NID_subject_alt_name, names);
  }
  check(X509_sign(cert, issuer ? issuer->key() : out.key_.get(), EVP_sha256()) > 0, "sign");
  return out;
}

std::string Certificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert_.get());
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

std::string Certificate::der() const {
  unsigned char* data = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller has to release it.
  int len = i2d_X509(cert_.get(), &data);
  check(len > 0, "der");
  std::string out(reinterpret_cast<char*>(data), static_cast<std::size_t>(len));
  OPENSSL_free(data);
  return out;
}

}  // namespace testing_support
