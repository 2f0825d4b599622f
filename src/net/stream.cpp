/*
 * Carries out Stream by forwarding to an Impl, and supplies the plain TCP Impl over an Asio
 * socket. Socket errors come back as values, since the operations complete with a tuple instead of
 * throwing. The bounded write sets a timer beside the write: the timer closes the stream, which
 * ends the pending write, and a shared flag then tells a timeout from other results.
 */
#include "net/stream.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/tcp_stream.hpp"

namespace net {

namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

class TcpStream final : public Stream::Impl {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<ReadResult> read_some(std::span<char> buffer) override {
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                    use_tuple);
    // Asio reports an orderly end as an error, so it is turned into zero bytes without one.
    if (ec == asio::error::eof) co_return ReadResult{};
    co_return ReadResult{ec ? 0 : n, ec};
  }

  asio::awaitable<std::error_code> write_all(std::string_view bytes) override {
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                                              use_tuple);
    co_return ec;
  }

  void close() noexcept override {
    asio::error_code ignored;
    socket_.close(ignored);
  }

  bool tls() const override { return false; }

 private:
  asio::ip::tcp::socket socket_;
};

}  // namespace

Stream tcp_stream(asio::ip::tcp::socket socket) {
  return Stream(std::make_unique<TcpStream>(std::move(socket)));
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

asio::awaitable<ReadResult> Stream::read_some(std::span<char> buffer) {
  return impl_->read_some(buffer);
}

asio::awaitable<std::error_code> Stream::write_all(std::string_view bytes) {
  return impl_->write_all(bytes);
}

asio::awaitable<std::error_code> Stream::write_all(std::string_view bytes,
                                                   std::chrono::steady_clock::duration bound) {
  asio::steady_timer timer(co_await asio::this_coro::executor, bound);
  // Shared with the timer's handler, which may run after this write has returned.
  auto finished = std::make_shared<bool>(false);
  auto expired = std::make_shared<bool>(false);
  // The handler holds a bare Impl pointer, so it must test finished first: cancel cannot recall a
  // handler that is already queued, and the stream may be gone by then.
  timer.async_wait([impl = impl_.get(), finished, expired](asio::error_code ec) {
    if (ec || *finished) return;
    *expired = true;
    impl->close();
  });
  std::error_code ec = co_await impl_->write_all(bytes);
  *finished = true;
  timer.cancel();
  // Tested before ec, because closing the socket makes the write fail with its own error, which
  // would hide the timeout.
  if (*expired) co_return make_error_code(asio::error::timed_out);
  co_return ec;
}

void Stream::close() noexcept {
  // A moved-from Stream has no Impl; close accepts that, while reading, writing and tls need one.
  if (impl_) impl_->close();
}

bool Stream::tls() const { return impl_->tls(); }

}  // namespace net
