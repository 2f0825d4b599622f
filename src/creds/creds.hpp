#pragma once
// A world's login in the desktop's secret store (the Secret Service over D-Bus): one entry for
// the user name and one for the password, found by the attributes "service" (the application
// identifier) and "username" ("<world name>/<field>", the exact name, not its slug). Nothing is
// kept in memory between calls, and nothing here ever logs a user name or a password.
//
// A keychain can take its time (an unlock prompt waits for the player, a stopped daemon never
// answers), so every call is asynchronous on the main loop and answers through its callback,
// on the main thread, once. A request still unanswered after `answer_bound` is cancelled and
// fails with "keychain error: …". Called where no main loop runs (a test, a tool), a call runs
// the default main context itself until it has answered, so it returns answered.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace creds {

// Reverse-domain application identifier: the entries' service and the schema's name.
inline constexpr const char* app_id = "org.brask.Brask";

inline constexpr std::string_view username_field = "username";
inline constexpr std::string_view password_field = "password";

inline constexpr std::chrono::milliseconds answer_bound{5000};

// No Secret Service on the bus: nothing can be stored, and nothing stored can be read.
inline constexpr std::string_view unavailable = "The system keychain is not available.";

struct Login {
  std::string username;
  std::string password;
};

using Done = std::function<void(base::Status)>;
// The login, nothing when either entry is missing, or the keychain's failure text
// (`unavailable` when no Secret Service answers).
using LoginRead = base::Result<std::optional<Login>>;

// Stores a non-empty value, removes the entry for an empty one. `unavailable` when no Secret
// Service can be reached, else "keychain error: {libsecret's text}".
void write_field(std::string world, std::string field, std::string value, Done done);

// The user name, then the password; the first failure stops and the password is not touched.
void set(std::string world, std::string username, std::string password, Done done);

// Both entries. A missing entry is no failure; any other is, with the keychain's text.
void get(std::string world, std::function<void(LoginRead)> done);

// Removes both entries; an entry that is not there counts as removed.
void remove(std::string world, Done done);

// Whether a failure text means that no Secret Service answers at all.
inline bool is_unavailable(std::string_view failure) { return failure == unavailable; }

}  // namespace creds
