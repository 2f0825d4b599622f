#pragma once
// The connecting step of a connection: resolve, TCP connect trying each address, and for a TLS
// world the handshake with the world's trust. Every failure is told to the page here, as one
// `error`, `cert` or `plaintext` event; the product is the open net::Stream the session loop
// drives. Runs on the connection's single-threaded io_context:
//
//   net::Stop stop;                      // stop.request() when the outgoing channel closes
//   net::Opened opened = co_await net::open_connection({host, port, tls}, {.stop = &stop}, events);
//   if (!opened) co_return opened.error();  // the page has its event; the runner logs the error
//   if (!*opened) co_return success;        // stopped: the page got closed "Disconnected."
//   co_return co_await net::pump(std::move(**opened), ...);

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/error.hpp"
#include "seam/events.hpp"
#include "net/stream.hpp"
#include "tls/config.hpp"

namespace net {

// A handshake not finished this long after the TCP connection opened is given up, so a server
// that accepts and never answers cannot hold the attempt for ever.
inline constexpr std::chrono::seconds handshake_limit{10};
inline constexpr std::string_view handshake_too_slow = "the server did not finish the handshake in time";

struct Target {
  std::string host;  // as the world or the user gave it: for connecting, the TLS name, messages
  std::uint16_t port = 0;
  // None: plain TCP. Present: TLS, and the text is the world's pin, possibly empty.
  std::optional<std::string> tls;
};

// Lets the runner stop an attempt while it resolves, connects or handshakes. request() is called
// on the connection's io_context thread; the pending step then ends at once.
class Stop {
 public:
  Stop();
  void request();
  bool requested() const;

  struct State;
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

struct ConnectOptions {
  tls::Anchors anchors;  // default: the public roots built into the program
  std::chrono::steady_clock::duration handshake_limit = net::handshake_limit;
  Stop* stop = nullptr;
};

// A stream, or none when the attempt was stopped (closed "Disconnected." was sent), or the
// failure (its event was sent).
using Opened = base::Result<std::optional<Stream>, NetError>;

// The Stop must outlive the attempt.
asio::awaitable<Opened> open_connection(Target target, ConnectOptions options, EventChannel events);

}  // namespace net
