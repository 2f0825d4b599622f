/*
 * Finds out by a throwaway handshake whether a server speaks TLS, and sorts handshake errors into
 * plain-text signs and others. The probe builds its own context, connects, then handshakes, while
 * one Cutoff bounds both phases by closing the socket. The error reading stands apart from the
 * probe and depends only on the code it is given.
 */
#include "tls/probe.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "tls/dial.hpp"
#include "tls/server_name.hpp"

namespace tls {

namespace {

// The probe's verifier: any certificate will do.
struct AnyCert {
  static int verify(X509_STORE_CTX*, void*) { return 1; }
};

}  // namespace

asio::awaitable<bool> probes_tls(std::string host, std::uint16_t port,
                                 std::chrono::steady_clock::duration limit) {
  constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
  auto executor = co_await asio::this_coro::executor;
  // Optional, so that construction, which may throw, sits inside the try while the context
  // outlives it.
  std::optional<asio::ssl::context> context;
  try {
    context.emplace(asio::ssl::context::tls_client);
  } catch (const std::exception&) {
    co_return false;
  }
  SSL_CTX* ctx = context->native_handle();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) co_return false;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &AnyCert::verify, nullptr);
  auto name = server_name(host);
  if (!name) co_return false;

  asio::ssl::stream<asio::ip::tcp::socket> stream(executor, *context);
  if (name->kind == ServerName::Kind::dns)
    SSL_set_tlsext_host_name(stream.native_handle(), name->text.c_str());
  // Declared after the stream and so destroyed before it: the cutoff forgets the socket while that
  // still exists.
  Cutoff cutoff(executor);
  cutoff.watch(stream.next_layer());
  cutoff.start(limit);
  std::error_code error = co_await connect_tcp(stream.next_layer(), host, port, cutoff);
  if (error) co_return false;
  // Restarting cancels the connect's wait and gives the handshake a full limit; at 4 seconds each,
  // the two phases may take about 8.
  cutoff.start(limit);
  std::tie(error) = co_await stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
  cutoff.stop_clock();
  // The clock may run out just as the handshake completes; that counts as a failure too.
  co_return !error && !cutoff.expired();
}

bool looks_like_plaintext(const std::error_code& error) {
  if (error.category() == asio::error::get_ssl_category()) {
    // The value is a packed OpenSSL code, so the reason is extracted before comparing.
    int reason = ERR_GET_REASON(static_cast<unsigned long>(error.value()));
    return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_UNEXPECTED_EOF_WHILE_READING;
  }
  // A plain server that closes with our ClientHello unread makes the kernel reset the connection.
  return error == asio::ssl::error::stream_truncated || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe;
}

}  // namespace tls
