#pragma once
// A world's login in the desktop's secret store (the Secret Service over D-Bus): one entry for
// the user name and one for the password, found by the attributes "service" (the application
// identifier) and "username" ("<world name>/<field>", the exact name, not its slug). Nothing is
// kept in memory between calls, and nothing here ever logs a user name or a password.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace creds {

// Reverse-domain application identifier: the entries' service and the schema's name.
inline constexpr const char* app_id = "org.brask.Brask";

inline constexpr std::string_view username_field = "username";
inline constexpr std::string_view password_field = "password";

struct Login {
  std::string username;
  std::string password;
};

// Stores a non-empty value, removes the entry for an empty one. "The system keychain is not
// available." when no Secret Service can be reached, else "keychain error: {libsecret's text}".
base::Status write_field(std::string_view world, std::string_view field, std::string_view value);

// The user name, then the password; the first failure stops and the password is not touched.
base::Status set(std::string_view world, std::string_view username, std::string_view password);

// Both entries, or nothing when either is missing or unreadable; failures are silent.
std::optional<Login> get(std::string_view world);

// Removes both entries; every failure is ignored.
void remove(std::string_view world);

}  // namespace creds
