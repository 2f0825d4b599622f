#pragma once
// The TCP form of net::Stream, for the connecting step and for tests that open sockets themselves.

#include <asio/ip/tcp.hpp>

#include "net/stream.hpp"

namespace net {

Stream tcp_stream(asio::ip::tcp::socket socket);

}  // namespace net
