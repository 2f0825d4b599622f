#pragma once
// A connection from start to end on its own single-threaded io_context: connect (TCP, and TLS
// when the world asks), then the session loop.

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "net/connect.hpp"
#include "net/error.hpp"
#include "net/pump.hpp"

namespace net {

// Every failure has been told to the page when this returns. While connecting and handshaking
// the outgoing channel is watched: once no sender is left the attempt stops with closed
// "Disconnected.", so a tab the user closed is not reported as failing minutes later.
asio::awaitable<base::Result<void, NetError>> run(Target target, ConnectOptions options, PumpInputs& in);

}  // namespace net
