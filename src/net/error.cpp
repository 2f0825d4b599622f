/*
 * Turns the error code of a failed resolve or connect into one of four kinds of failure, and each
 * kind into the sentence the user reads; only the catch-all kind carries the system's own text.
 */
#include "net/error.hpp"

#include <cerrno>

namespace net {

// The port stays 0 because the text for this kind names the host alone; equality compares it too.
NetError NetError::not_found(std::string host) { return {Kind::not_found, std::move(host), 0, {}}; }
NetError NetError::refused(std::string host, std::uint16_t port) {
  return {Kind::refused, std::move(host), port, {}};
}
NetError NetError::no_response(std::string host, std::uint16_t port) {
  return {Kind::no_response, std::move(host), port, {}};
}
NetError NetError::failed(std::string host, std::uint16_t port, std::string error) {
  return {Kind::failed, std::move(host), port, std::move(error)};
}

std::string NetError::text() const {
  std::string address = host + ":" + std::to_string(port);
  switch (kind) {
    case Kind::not_found: return "cannot find " + host;
    case Kind::refused: return address + " refused the connection";
    case Kind::no_response: return "no response from " + address;
    case Kind::failed: return "connection to " + address + " failed: " + error;
  }
  // Reached only if kind holds a value outside the enumerators; without a default case, compilers
  // can warn when a new kind is not handled.
  return {};
}

NetError classify(const std::error_code& error, std::string_view host, std::uint16_t port) {
  std::string name(host);
  // Resolver failures come in categories of their own, without an operating-system code.
  if (error.category() != std::system_category()) return NetError::not_found(name);
  switch (error.value()) {
    case ENOENT:
    case EINVAL:
      return NetError::not_found(name);
    case ECONNREFUSED:
      return NetError::refused(name, port);
    case ETIMEDOUT:
      return NetError::no_response(name, port);
    // Any other code, such as EHOSTUNREACH, keeps its message but not its number.
    default:
      return NetError::failed(name, port, error.message());
  }
}

}  // namespace net
