#pragma once
// The pieces every outgoing attempt shares: resolving and connecting TCP, and a cutoff that ends
// whatever the attempt is waiting on when its time runs out or its owner stops it.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace tls {

// Closes the watched socket (and cancels the resolver), so the pending connect or handshake
// completes at once with an error. Used on one io_context thread.
class Cutoff {
 public:
  explicit Cutoff(const asio::any_io_executor& executor);
  ~Cutoff();
  Cutoff(const Cutoff&) = delete;
  Cutoff& operator=(const Cutoff&) = delete;

  void watch(asio::ip::tcp::socket& socket);
  void watch(asio::ip::tcp::resolver* resolver);  // null: none
  // (Re)starts the clock; none running: no limit.
  void start(std::chrono::steady_clock::duration limit);
  void stop_clock();
  // Now, for the owner (its session was disconnected).
  void cut();

  bool expired() const;
  bool was_cut() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Resolves the host and tries each address in turn; the error of the last try, or none.
asio::awaitable<std::error_code> connect_tcp(asio::ip::tcp::socket& socket, const std::string& host,
                                             std::uint16_t port, Cutoff& cutoff);

}  // namespace tls
