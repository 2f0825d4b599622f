/*
 * Turns the DER bytes of a certificate into the strings of a CertInfo. The digest is taken over
 * the raw bytes before any parsing, so even bytes that OpenSSL rejects get a fingerprint. When
 * parsing succeeds, the two names and the expiry are rendered by the local helpers into strings
 * that own their text, so nothing in the result points into OpenSSL memory.
 */
#include "tls/cert_text.hpp"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/utf8.hpp"

namespace tls {

namespace {

struct FreeX509 {
  void operator()(X509* c) const { X509_free(c); }
};

// The separator goes between pairs only: bytes 0a ff with ":" give "0a:ff", and with a null sep
// "0aff".
void append_hex(std::string& out, const unsigned char* data, std::size_t size, const char* sep) {
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    if (i && sep) out += sep;
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    out += pair;
  }
}

std::string attribute_value(const ASN1_STRING* data) {
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  // On success OpenSSL has allocated utf8, which is freed below once copied; on a negative length
  // there is nothing to free.
  if (len < 0) {
    // Not a string type: shown as its bytes, the way directory names write unknown values.
    std::string out = "#";
    append_hex(out, ASN1_STRING_get0_data(data), static_cast<std::size_t>(ASN1_STRING_length(data)),
               nullptr);
    return out;
  }
  std::string out = base::utf8::lossy({reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len)});
  OPENSSL_free(utf8);
  return out;
}

std::string name_text(const X509_NAME* name) {
  std::string out;
  int previous_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(entry);
    // Entries with the same set number belong to one relative name: sets 0, 1, 1 give "C=x, O=y +
    // CN=z".
    if (i) out += set == previous_set ? " + " : ", ";
    previous_set = set;
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
      out += OBJ_nid2sn(nid);
    } else {
      std::array<char, 128> oid{};
      // The final 1 asks for the dotted number, since this type has no registered short name.
      OBJ_obj2txt(oid.data(), oid.size(), object, 1);
      out += oid.data();
    }
    out += '=';
    out += attribute_value(X509_NAME_ENTRY_get_data(entry));
  }
  return out;
}

std::string time_text(const ASN1_TIME* time) {
  std::tm tm{};
  // The null check must come first: ASN1_TIME_to_tm reads a null time as the current time.
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d %02d:%02d:%02d %d +00:00", months[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}

}  // namespace

std::string fingerprint(std::string_view der) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(der.data(), der.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string out;
  append_hex(out, digest.data(), size, ":");
  return out;
}

CertInfo cert_info(std::string_view der, bool changed, std::string reason) {
  CertInfo info;
  info.fingerprint = fingerprint(der);
  info.changed = changed;
  info.reason = std::move(reason);
  // d2i_X509 advances the pointer it is given, so it gets a local one.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, FreeX509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) {
    info.subject = "(unreadable certificate)";
    return info;
  }
  info.subject = name_text(X509_get_subject_name(cert.get()));
  info.issuer = name_text(X509_get_issuer_name(cert.get()));
  info.expires = time_text(X509_get0_notAfter(cert.get()));
  return info;
}

}  // namespace tls
