#include "tls/dial.hpp"

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tls {

namespace {

// Close-on-exec from the start, not set afterwards: a process started meanwhile by another thread
// (a new web process, the desktop's URL opener) must never hold a copy, or closing the connection
// here would not end it for the game.
std::error_code open_unshared(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol) {
  int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, asio::error::get_system_category()};
  asio::error_code error;
  socket.assign(protocol, fd, error);
  if (error) ::close(fd);
  return error;
}

}  // namespace

struct Cutoff::State {
  explicit State(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  asio::ip::tcp::socket* socket = nullptr;
  asio::ip::tcp::resolver* resolver = nullptr;
  bool expired = false;
  bool cut = false;

  void close() {
    asio::error_code ignored;
    if (resolver) resolver->cancel();
    if (socket) socket->close(ignored);
  }
};

Cutoff::Cutoff(const asio::any_io_executor& executor)
    : state_(std::make_shared<State>(executor)) {}

Cutoff::~Cutoff() {
  // The timer's handler may still run, with an error; it then finds nothing to close.
  state_->socket = nullptr;
  state_->resolver = nullptr;
  state_->timer.cancel();
}

void Cutoff::watch(asio::ip::tcp::socket& socket) { state_->socket = &socket; }

void Cutoff::start(std::chrono::steady_clock::duration limit) {
  state_->timer.expires_after(limit);
  state_->timer.async_wait([state = state_](asio::error_code ec) {
    if (ec || state->cut) return;
    state->expired = true;
    state->close();
  });
}

void Cutoff::stop_clock() { state_->timer.cancel(); }

void Cutoff::cut() {
  state_->cut = true;
  state_->close();
}

bool Cutoff::expired() const { return state_->expired; }
bool Cutoff::was_cut() const { return state_->cut; }

void Cutoff::watch(asio::ip::tcp::resolver* resolver) { state_->resolver = resolver; }

asio::awaitable<std::error_code> connect_tcp(asio::ip::tcp::socket& socket, const std::string& host,
                                             std::uint16_t port, Cutoff& cutoff) {
  constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
  const auto aborted = make_error_code(asio::error::operation_aborted);
  asio::ip::tcp::resolver resolver(socket.get_executor());
  cutoff.watch(&resolver);
  std::string service = std::to_string(port);
  auto [error, results] = co_await resolver.async_resolve(host, service, use_tuple);
  cutoff.watch(nullptr);
  if (error) co_return error;
  if (results.empty()) co_return make_error_code(asio::error::host_not_found);
  // Address by address rather than Asio's range connect, which would go on to the next address
  // after the cutoff closed the socket.
  for (const auto& entry : results) {
    if (cutoff.was_cut() || cutoff.expired()) co_return aborted;
    asio::error_code ignored;
    socket.close(ignored);
    error = open_unshared(socket, entry.endpoint().protocol());
    if (error) continue;
    std::tie(error) = co_await socket.async_connect(entry.endpoint(), use_tuple);
    if (!error) co_return error;
  }
  if (cutoff.was_cut() || cutoff.expired()) co_return aborted;
  co_return error;
}

}  // namespace tls
