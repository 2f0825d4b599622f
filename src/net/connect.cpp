/*
 * Opens a connection to a game, plain or over TLS, as one coroutine that a stop request can cut
 * short. It connects the socket first and returns at once for a plain target; otherwise it builds
 * the TLS configuration, names the server and runs a handshake under a time limit. There are three
 * outcomes: an open stream, an empty optional after a stop, or a NetError. A stop or a failure is
 * also emitted as an event before the coroutine returns, so the caller need not report it again.
 */
#include "net/connect.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>

#include "logs/log.hpp"
#include "net/tcp_stream.hpp"
#include "seam/wire.hpp"
#include "tls/context.hpp"
#include "tls/dial.hpp"
#include "tls/probe.hpp"

namespace net {

namespace {

// Awaited operations give their error code back in a tuple instead of throwing, so each call site
// decides what an error means.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view log_target = "brask::net";
// What the pinning verifier's rejection reads as in the runner's warning.
constexpr std::string_view not_trusted = "certificate not trusted for this world";

class TlsStream final : public Stream::Impl {
 public:
  TlsStream(tls::Config config, asio::ssl::stream<asio::ip::tcp::socket> stream)
      : config_(std::move(config)), stream_(std::move(stream)) {}

  asio::awaitable<ReadResult> read_some(std::span<char> buffer) override {
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                    use_tuple);
    // Game servers rarely send close_notify: an end without it is the server closing, not a
    // failure (which would make the page reconnect after "quit").
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return ReadResult{};
    // A failed read reports zero bytes along with its error.
    co_return ReadResult{ec ? 0 : n, ec};
  }

  asio::awaitable<std::error_code> write_all(std::string_view bytes) override {
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                                              use_tuple);
    co_return ec;
  }

  void close() noexcept override {
    asio::error_code ignored;
    // Closes the socket beneath TLS without a closing exchange, which would have to wait for the
    // peer. The overload taking an error code does not throw, as noexcept requires.
    stream_.next_layer().close(ignored);
  }

  bool tls() const override { return true; }

 private:
  tls::Config config_;  // its verifier must outlive the SSL object
  // Declared after config_ and therefore destroyed before it.
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

}  // namespace

struct Stop::State {
  bool requested = false;
  std::function<void()> cut;  // set while an attempt is in progress
};

Stop::Stop() : state_(std::make_shared<State>()) {}

void Stop::request() {
  // The flag stays set, so a request made while no attempt is running still stops the next one at
  // its first check.
  state_->requested = true;
  if (state_->cut) state_->cut();
}

bool Stop::requested() const { return state_->requested; }

asio::awaitable<Opened> open_connection(Target target, ConnectOptions options, EventChannel events) {
  const std::string& host = target.host;
  const std::uint16_t port = target.port;
  auto executor = co_await asio::this_coro::executor;
  logs::info(log_target, "connecting");
  logs::debug(log_target, "target", {{"port", port}, {"tls", target.tls.has_value()}});

  tls::Cutoff cutoff(executor);
  Stop::State* stop = options.stop ? &options.stop->state() : nullptr;
  // Leaves the stop signal with nothing to cut once this attempt is over.
  struct Release {
    Stop::State* stop;
    ~Release() {
      if (stop) stop->cut = nullptr;
    }
  } release{stop};
  // The lambda refers to a local of this coroutine. release is declared after cutoff and so is
  // destroyed first, which clears the function before the cutoff it uses is gone.
  if (stop) stop->cut = [&cutoff] { cutoff.cut(); };
  auto stopped = [&]() -> Opened {
    emit(events, wire::Closed{"Disconnected."});
    return std::optional<Stream>();
  };
  // A request that came before cut was installed has only set the flag, so it must be looked for
  // here.
  if (stop && stop->requested) co_return stopped();

  asio::ip::tcp::socket socket(executor);
  cutoff.watch(socket);
  std::error_code error = co_await tls::connect_tcp(socket, host, port, cutoff);
  // Tested before the error, so that a stop is reported as a disconnection even if the cut made
  // the connect fail.
  if (cutoff.was_cut()) co_return stopped();
  if (error) {
    NetError failure = classify(error, host, port);
    emit(events, wire::Error{failure.text()});
    co_return base::err(std::move(failure));
  }
  asio::error_code ignored;
  // Sends short commands without waiting to fill a packet. The connection works without the
  // option, so a failure to set it is ignored.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  logs::info(log_target, "connected");

  if (!target.tls) co_return std::optional<Stream>(tcp_stream(std::move(socket)));

  std::optional<std::string> pin;
  // A TLS target with an empty string asks for TLS without a pin.
  if (!target.tls->empty()) pin = *target.tls;
  auto config = tls::config(std::move(pin), options.anchors);
  // A set-up failure is ours, not the host's: the user must not be told it cannot be found.
  if (!config) {
    emit(events, wire::Error{config.error()});
    co_return base::err(NetError::failed(host, port, config.error()));
  }
  auto name = tls::server_name(host);
  if (!name) {
    emit(events, wire::Error{host + " is not a name a certificate can be checked against."});
    co_return base::err(NetError::not_found(host));
  }

  asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), config->state().context);
  // The socket has moved into the TLS stream, so the cutoff must watch it at its new place.
  cutoff.watch(stream.next_layer());
  if (!tls::name_the_server(stream.native_handle(), *name)) {
    const std::string why = "could not prepare TLS: the server name was refused";
    emit(events, wire::Error{why});
    co_return base::err(NetError::failed(host, port, why));
  }
  cutoff.start(options.handshake_limit);
  std::tie(error) = co_await stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
  cutoff.stop_clock();
  if (cutoff.was_cut()) co_return stopped();
  // Both conditions count: a handshake that ends without an error after the limit has expired is
  // still treated as failed.
  if (!error && !cutoff.expired()) {
    logs::info(log_target, "secured");
    co_return std::optional<Stream>(
        Stream(std::make_unique<TlsStream>(std::move(*config), std::move(stream))));
  }

  stream.next_layer().close(ignored);
  std::string why = cutoff.expired() ? std::string(handshake_too_slow) : error.message();
  {
    auto seen = config->slot().lock();
    // A certificate left in the slot is the most exact reason, so it goes ahead of the plaintext
    // guess and the general message.
    if (*seen) {
      why = not_trusted;
      emit(events, wire::Cert{std::move(**seen)});
      // Moving the certificate out leaves the optional engaged; the reset is what empties the
      // slot.
      seen->reset();
    } else if (!cutoff.expired() && tls::looks_like_plaintext(error)) {
      emit(events, wire::Plaintext{port});
    } else {
      emit(events, wire::Error{"Could not establish a secure connection to " + host + ": " + why});
    }
  }
  co_return base::err(NetError::failed(host, port, why));
}

}  // namespace net
