#include "tls/server_name.hpp"

#include <arpa/inet.h>

namespace tls {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Labels of 1 to 63 letters, digits, hyphens and underscores, not starting or ending with a
// hyphen; at most 253 characters; the last label not all digits, so no IPv4 form in disguise.
bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  bool all_digits = true;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      std::string_view label = name.substr(start, i - start);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
      start = i + 1;
      if (i == name.size()) return !all_digits;
      all_digits = true;
      continue;
    }
    char c = name[i];
    if (!is_letter(c) && !is_digit(c) && c != '-' && c != '_') return false;
    if (!is_digit(c)) all_digits = false;
  }
  return false;
}

}  // namespace

std::optional<ServerName> server_name(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(host);
  unsigned char address[16];
  if (inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1)
    return ServerName{ServerName::Kind::ip, text};
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (is_dns_name(text)) return ServerName{ServerName::Kind::dns, text};
  return std::nullopt;
}

}  // namespace tls
