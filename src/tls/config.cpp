/*
 * Builds the OpenSSL context for one attempt and supplies the callback that judges the server's
 * certificate. config fills a trust store, hands it to the context and installs the callback with
 * a pointer to the Tofu in the same State. During the handshake the callback leaves a refused
 * certificate's facts in the slot that Config::slot returns. name_the_server has to run on the SSL
 * before the handshake, because the chain check takes the expected name from it.
 */
#include "tls/config.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <exception>
#include <span>
#include <string_view>

#include "tls/cert_text.hpp"
#include "tls/context.hpp"
#include "tls/public_roots.hpp"

namespace tls {

namespace {

// Reports the oldest queued error and drops the rest, so a later failure does not pick up a stale
// one.
std::string openssl_reason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Adds every certificate of the PEM text; the count added.
int add_pem(X509_STORE* store, std::string_view pem) {
  // The BIO reads the caller's memory without copying it, so pem has to stay valid until BIO_free.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so this one is released whether or not the add succeeded.
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  BIO_free(bio);
  return added;
}

std::string der_of(X509* cert) {
  unsigned char* data = nullptr;
  int len = i2d_X509(cert, &data);
  if (len <= 0) return {};
  std::string out(reinterpret_cast<char*>(data), static_cast<std::size_t>(len));
  OPENSSL_free(data);
  return out;
}

}  // namespace

std::size_t public_root_count() { return public_roots().size(); }

CertSlot& Config::slot() const { return *state_->slot; }

int Tofu::verify(X509_STORE_CTX* store, void* self) {
  const auto& tofu = *static_cast<const Tofu*>(self);
  // The context carries the SSL's parameters, the server name among them.
  if (X509_verify_cert(store) == 1) return 1;
  std::string reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  std::string der = leaf ? der_of(leaf) : std::string();
  std::string seen = fingerprint(der);
  // The comparison looks at the fingerprint alone, so a matching pin overrides whatever made the
  // chain check fail, dates and name included.
  if (tofu.pin && *tofu.pin == seen) {
    // Otherwise the failed check's error would remain as the connection's verify result although
    // the handshake goes on.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  // A pin that matched has already returned, so having one here means the certificate differs from
  // it.
  CertInfo info = cert_info(der, tofu.pin.has_value(), std::move(reason));
  *tofu.seen->lock() = std::move(info);
  return 0;
}

base::Result<Config> config(std::optional<std::string> pin, const Anchors& anchors) {
  std::shared_ptr<Config::State> state;
  try {
    state = std::make_shared<Config::State>();
  } catch (const std::exception& e) {
    return base::err("could not prepare TLS: " + std::string(e.what()));
  }
  SSL_CTX* ctx = state->context.native_handle();

  X509_STORE* store = X509_STORE_new();
  if (!store) return base::err("could not prepare certificate checking: " + openssl_reason());
  int added = 0;
  if (anchors.pem.empty()) {
    for (std::string_view root : public_roots()) added += add_pem(store, root);
  } else {
    added = add_pem(store, anchors.pem);
  }
  // The store still belongs to this function here, so this return has to free it.
  if (added == 0) {
    X509_STORE_free(store);
    return base::err(std::string("could not prepare certificate checking: no trust anchors"));
  }
  SSL_CTX_set_cert_store(ctx, store);  // the context owns it now

  state->tofu.pin = std::move(pin);
  state->tofu.seen = state->slot;

  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
    return base::err("could not prepare TLS: " + openssl_reason());
  // Renegotiation would run the verifier again after the attempt's checks are done.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // With SSL_VERIFY_PEER a 0 from the callback aborts the handshake; a client with SSL_VERIFY_NONE
  // would carry on.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The callback keeps a raw pointer into State, so a Config sharing that State must live until
  // the handshake ends.
  SSL_CTX_set_cert_verify_callback(ctx, &Tofu::verify, &state->tofu);
  return Config(std::move(state));
}

bool name_the_server(SSL* ssl, const ServerName& name) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (name.kind == ServerName::Kind::ip)
    return X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) == 1;
  // Refuses patterns such as "w*.example.com"; a whole-label "*.example.com" still matches.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(ssl, name.text.c_str()) == 1 &&
         X509_VERIFY_PARAM_set1_host(param, name.text.c_str(), name.text.size()) == 1;
}

}  // namespace tls
