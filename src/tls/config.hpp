#pragma once
// Trust for one TLS attempt: the built-in public roots (or a test's own anchors), then the world's
// pin. A certificate neither vouches for fails the handshake and leaves its facts in the slot.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "tls/cert_info.hpp"

namespace tls {

// The certificates a chain may end in. Empty: the public roots built into the program;
// otherwise PEM text of one or more certificates (a test's own CA).
struct Anchors {
  std::string pem;
};

// How many public roots the program carries (taken from the build machine's Mozilla set).
std::size_t public_root_count();

// Written by the pinning verifier during the handshake, emptied by the runner after it.
using CertSlot = base::Locked<std::optional<CertInfo>>;

// A client configuration: TLS 1.3 and 1.2, the anchors, the pinning verifier, no client
// certificate. A handle: copies share one configuration and one slot. Made afresh for every
// attempt, so a pin stored after a prompt applies to the next one.
class Config {
 public:
  struct State;  // defined with the OpenSSL parts (tls/context.hpp)
  explicit Config(std::shared_ptr<State> state) : state_(std::move(state)) {}
  CertSlot& slot() const;
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

// pin: the world's pinned fingerprint, none when nothing is pinned. Fails with "could not
// prepare certificate checking: {reason}" or "could not prepare TLS: {reason}".
base::Result<Config> config(std::optional<std::string> pin, const Anchors& anchors = {});

}  // namespace tls
