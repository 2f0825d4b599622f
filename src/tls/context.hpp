#pragma once
// The OpenSSL and Asio side of tls::Config, for the few units that run a handshake.

#include <openssl/ssl.h>

#include <asio/ssl/context.hpp>

#include "tls/config.hpp"
#include "tls/server_name.hpp"

namespace tls {

// The pinning verifier, installed with SSL_CTX_set_cert_verify_callback so it replaces the whole
// chain check: the public roots first (chain, dates, the name), then the pin.
struct Tofu {
  std::optional<std::string> pin;
  std::shared_ptr<CertSlot> seen;
  static int verify(X509_STORE_CTX* store, void* self);
};

struct Config::State {
  std::shared_ptr<CertSlot> slot = std::make_shared<CertSlot>("cert slot");
  Tofu tofu;
  asio::ssl::context context{asio::ssl::context::tls_client};
};

// Server name indication (DNS names only) and the name the certificate must carry.
bool name_the_server(SSL* ssl, const ServerName& name);

}  // namespace tls
