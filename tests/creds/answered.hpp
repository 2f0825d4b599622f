#pragma once
// The keychain calls as a test makes them: outside a main loop each one has answered when it
// returns, so its answer is simply kept.

#include <optional>
#include <string>

#include "creds/creds.hpp"

namespace testing_creds {

inline creds::LoginRead get(const std::string& world) {
  std::optional<creds::LoginRead> answer;
  creds::get(world, [&](creds::LoginRead read) { answer.emplace(std::move(read)); });
  return answer ? std::move(*answer) : creds::LoginRead(base::err(std::string("no answer")));
}

// The login when one is stored and readable.
inline std::optional<creds::Login> login(const std::string& world) {
  auto read = get(world);
  if (!read) return std::nullopt;
  return *read;
}

inline base::Status set(const std::string& world, const std::string& username, const std::string& password) {
  std::optional<base::Status> answer;
  creds::set(world, username, password, [&](base::Status done) { answer.emplace(std::move(done)); });
  return answer ? std::move(*answer) : base::Status(base::err(std::string("no answer")));
}

inline base::Status remove(const std::string& world) {
  std::optional<base::Status> answer;
  creds::remove(world, [&](base::Status done) { answer.emplace(std::move(done)); });
  return answer ? std::move(*answer) : base::Status(base::err(std::string("no answer")));
}

}  // namespace testing_creds
