#pragma once
// The open connection the session loop drives: one byte stream, the same over TCP and TLS. It is
// made by net::open_connection (connect.hpp) on the connection's single-threaded io_context and
// used only from coroutines on that io_context:
//
//   std::array<char, 8192> buffer;
//   for (;;) {
//     net::ReadResult got = co_await stream.read_some(buffer);
//     if (got.error) ...                      // "Disconnected from {host}: {got.error.message()}"
//     if (got.bytes == 0) ...                 // the server closed the connection
//     ...
//     if (auto ec = co_await stream.write_all(reply, net::write_limit)) ...
//   }
//
// At most one read and one write may be pending at a time (they may overlap each other). A read
// is never cancelled while it is pending, so no received byte is lost; close() ends both from any
// handler on the same io_context (they complete with an error), and the stream closes itself
// when destroyed. Asio's SSL layer stays out of this header.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace net {

// A socket write that has not finished in this time means the server stopped reading.
inline constexpr std::chrono::seconds write_limit{30};

struct ReadResult {
  std::size_t bytes = 0;  // 0 with no error: the server closed the connection
  std::error_code error;  // a failed read; bytes is then 0
};

class Stream {
 public:
  // TCP or TLS; the two are made in connect.cpp (and tcp_stream.hpp for TCP).
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual asio::awaitable<ReadResult> read_some(std::span<char> buffer) = 0;
    virtual asio::awaitable<std::error_code> write_all(std::string_view bytes) = 0;
    virtual void close() noexcept = 0;
    virtual bool tls() const = 0;
  };

  explicit Stream(std::unique_ptr<Impl> impl);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  // Reads what has arrived, at most buffer.size() bytes, waiting until something has. A TLS
  // stream that ends without close_notify reads as closed, like a TCP FIN.
  asio::awaitable<ReadResult> read_some(std::span<char> buffer);
  // Writes every byte, or fails with the system's error.
  asio::awaitable<std::error_code> write_all(std::string_view bytes);
  // The same, but a write still unfinished after `bound` closes the stream and fails with
  // asio::error::timed_out.
  asio::awaitable<std::error_code> write_all(std::string_view bytes,
                                             std::chrono::steady_clock::duration bound);
  void close() noexcept;
  bool tls() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
