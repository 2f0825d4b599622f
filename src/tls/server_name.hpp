#pragma once
// The name a server certificate is checked against: a DNS name or an IP address literal.

#include <optional>
#include <string>
#include <string_view>

namespace tls {

struct ServerName {
  enum class Kind { dns, ip } kind;
  std::string text;  // a DNS name without its trailing dot, or the address as given
  friend bool operator==(const ServerName&, const ServerName&) = default;
};

// None when the host is neither (the resolver may still accept it, like "127.1").
std::optional<ServerName> server_name(std::string_view host);

}  // namespace tls
