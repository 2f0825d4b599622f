/*
 * Opens the connection and then hands it to the session loop, with a watch on the outgoing channel
 * while connecting. The watch and the connecting step share one Stop: the posted check requests it
 * when the last sender is gone. The watch is ended before the outcome is looked at.
 */
#include "net/run.hpp"

#include <memory>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

namespace net {

asio::awaitable<base::Result<void, NetError>> run(Target target, ConnectOptions options, PumpInputs& in) {
  const auto executor = co_await asio::this_coro::executor;
  Stop stop;
  options.stop = &stop;
  // The wake runs on a sender's thread with the channel locked: it only posts the check here.
  auto watching = std::make_shared<bool>(true);
  in.outgoing.set_wake([executor, stop, watching = std::weak_ptr<bool>(watching), receiver = &in.outgoing]() {
    asio::post(executor, [stop, watching, receiver]() mutable {
      auto alive = watching.lock();
      if (alive && *alive && !receiver->has_senders()) stop.request();
    });
  });
  // Copied before target is moved from, since a failure of the session still has to name them.
  const std::string host = target.host;
  const std::uint16_t port = target.port;
  Opened opened = co_await open_connection(std::move(target), std::move(options), in.out->channel());
  *watching = false;
  in.outgoing.clear_wake();
  if (!opened) co_return base::err(opened.take_error());
  // No error and no stream: there is no session to run, and that counts as success.
  if (!*opened) co_return base::Result<void, NetError>{};
  PumpEnd end = co_await pump(std::move(**opened), in);
  if (end.failure) co_return base::err(NetError::failed(host, port, *end.failure));
  co_return base::Result<void, NetError>{};
}

}  // namespace net
