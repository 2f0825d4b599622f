#pragma once
// Telling plain servers from TLS ones: the probe a silent plain connection runs, and the reading
// of a failed handshake.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

namespace tls {

// The probe's TCP connect, and then its handshake, each get this long.
inline constexpr std::chrono::seconds probe_limit{4};

// Whether a TLS handshake with host:port completes in time, accepting any certificate (it asks
// only whether the server speaks TLS). Every failure is false. Sends and reads no application
// data; the connection is dropped at once.
asio::awaitable<bool> probes_tls(std::string host, std::uint16_t port,
                                 std::chrono::steady_clock::duration limit = probe_limit);

// Whether a failed handshake shows a plain-text server: bytes that are not a TLS record, or the
// server closing (or resetting) the connection during the handshake.
bool looks_like_plaintext(const std::error_code& handshake_error);

}  // namespace tls
