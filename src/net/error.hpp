#pragma once
// A failure of the connection, as the user is shown it.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace net {

struct NetError {
  enum class Kind { not_found, refused, no_response, failed };
  Kind kind = Kind::failed;
  std::string host;
  std::uint16_t port = 0;  // not for not_found
  std::string error;       // the system's error text, for failed only

  static NetError not_found(std::string host);
  static NetError refused(std::string host, std::uint16_t port);
  static NetError no_response(std::string host, std::uint16_t port);
  static NetError failed(std::string host, std::uint16_t port, std::string error);

  // "cannot find {host}", "{host}:{port} refused the connection", "no response from
  // {host}:{port}", "connection to {host}:{port} failed: {error}".
  std::string text() const;
  friend bool operator==(const NetError&, const NetError&) = default;
};

// A failed TCP connect (or resolve), by the error's kind.
NetError classify(const std::error_code& error, std::string_view host, std::uint16_t port);

}  // namespace net
