// The connecting step against the game server: every way an attempt can end, with the one event
// the page gets for it, and the stream it hands the session loop.

#include "net/connect.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <mutex>

#include "logs/log.hpp"
#include "logs/temp_folder.hpp"
#include "seam/wire.hpp"
#include "shell/shell.hpp"
#include "support/game_server.hpp"
#include "tls/cert_text.hpp"

// Rows name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace net {
namespace {

namespace game = testing_game;
using namespace std::chrono_literals;

// Collects the events of one attempt as the page would get them.
struct Events {
  // The channel's callback holds its own reference to this vector, so an event arriving through a
  // copy of the channel still has somewhere to go. It must be declared before channel, whose
  // initialiser copies it.
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
  shell::Channel channel{std::make_shared<shell::Channel::State>(
      [seen = seen](std::string json) { seen->push_back(std::move(json)); }, nullptr)};
};

// Runs a coroutine to its end on a fresh io_context, as the connection thread would.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  // An optional lets T be a type without a default constructor; the value is moved in when the
  // task finishes.
  std::optional<T> out;
  // body refers to task and out by reference, which works because io.run() below blocks in this
  // same function while the coroutine does its work.
  auto body = [&]() -> asio::awaitable<void> {
    T value = co_await std::move(task);
    out.emplace(std::move(value));
  };
  // Rethrowing here sends an exception out of io.run() and so into the test that called run;
  // otherwise it would be lost and out would just be empty.
  asio::co_spawn(io, body, [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  // An io_context that has run out of work stays stopped, and a further run() would return at
  // once. Restarting it lets a test open a connection and then read or write on the same context.
  io.restart();
  return std::move(*out);
}

std::uint16_t closed_port() {
  asio::io_context io;
  // Port 0 has the system pick a free port, which is released again when the acceptor is destroyed
  // on return.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();  // nothing listens once it is gone
}

std::string cert_event(const game::GameServer& server, bool changed, std::string reason) {
  return to_json(wire::Cert{tls::cert_info(server.leaf_der(), changed, std::move(reason))});
}

struct Case {
  const char* name;
  game::Tls tls = game::Tls::none;
  game::Script script;
  // Three states matter: no value means a plain connection, an empty string means TLS with nothing
  // pinned, and other text is the fingerprint to accept.
  std::optional<std::string> setting;  // the world's TLS setting: its pin
  // public_roots leaves the options' anchors untouched, server_ca supplies the test server's own
  // CA, and garbage supplies text that holds no certificate.
  enum Trust { public_roots, server_ca, garbage } trust = public_roots;
  std::string host = "127.0.0.1";
  // What the page gets: a function of the server, since ports and fingerprints vary per run.
  std::function<std::string(const game::GameServer&)> event;
  // A case that sets this must set event as well: the loop calls event for every expected failure,
  // and calling an empty std::function throws.
  std::optional<NetError::Kind> failure;  // none: a stream
  // What the log is told, when the case checks it.
  std::function<std::string(const game::GameServer&)> failure_text = {};
};

std::string plaintext(const game::GameServer& s) { return to_json(wire::Plaintext{s.port()}); }

TEST(OpenConnection, EndsEachAttemptWithOneEventOrAStream) {
  // A game's opening negotiation: more than a TLS record header, so the client can judge it.
  const std::string negotiation{char(255), char(251), char(1), char(255), char(253), char(24)};
  // A TLS handshake record starts with these two bytes, so waiting for them makes the server reset
  // only after the client has begun its handshake.
  const std::string hello_start{char(0x16), char(0x03)};
  // A chain that verifies is enough on its own: the row pinned to "00:11" still expects a stream.
  // On a TLS world, a server that talks plain text, closes or resets during the handshake is
  // reported as plaintext, while one that stays silent gets a timeout error. The array is not
  // const because the loop fills in the placeholder pin.
  Case cases[] = {
      {.name = "plain world, plain server", .script = {game::line("Welcome")}},
      {.name = "trusted chain", .tls = game::Tls::own_ca, .script = {game::line("Welcome")},
       .setting = "", .trust = Case::server_ca},
      {.name = "trusted chain by DNS name", .tls = game::Tls::own_ca,
       .script = {game::line("Welcome")}, .setting = "", .trust = Case::server_ca,
       .host = "localhost"},
      {.name = "trusted chain on a world pinned to another certificate", .tls = game::Tls::own_ca,
       .script = {game::line("Welcome")}, .setting = "00:11", .trust = Case::server_ca},
      {.name = "self-signed, nothing pinned", .tls = game::Tls::self_signed, .setting = "",
       .event = [](auto& s) { return cert_event(s, false, "self-signed certificate"); },
       .failure = NetError::Kind::failed},
      {.name = "self-signed under a pin in other letter case", .tls = game::Tls::self_signed,
       .setting = "placeholder",
       .event = [](auto& s) { return cert_event(s, true, "self-signed certificate"); },
       .failure = NetError::Kind::failed},
      {.name = "expired", .tls = game::Tls::expired, .setting = "", .trust = Case::server_ca,
       .event = [](auto& s) { return cert_event(s, false, "certificate has expired"); },
       .failure = NetError::Kind::failed},
      {.name = "wrong name", .tls = game::Tls::wrong_name, .setting = "", .trust = Case::server_ca,
       .event = [](auto& s) { return cert_event(s, false, "IP address mismatch"); },
       .failure = NetError::Kind::failed},
      {.name = "plain text on a TLS world", .script = {game::line("Welcome to the game!")},
       .setting = "", .event = plaintext, .failure = NetError::Kind::failed},
      {.name = "telnet negotiation on a TLS world", .script = {game::Send{negotiation}},
       .setting = "", .event = plaintext, .failure = NetError::Kind::failed},
      {.name = "closes at once", .script = {game::Drop{game::How::fin}}, .setting = "",
       .event = plaintext, .failure = NetError::Kind::failed},
      {.name = "closes with the hello unread", .script = {game::Drop{game::How::unread}},
       .setting = "", .event = plaintext, .failure = NetError::Kind::failed},
      {.name = "drops mid-handshake",
       .script = {game::ExpectRaw{hello_start}, game::Drop{game::How::reset}}, .setting = "",
       .event = plaintext, .failure = NetError::Kind::failed},
      {.name = "never answers the handshake", .setting = "",
       .event = [](auto&) {
         return to_json(wire::Error{"Could not establish a secure connection to 127.0.0.1: the "
                                    "server did not finish the handshake in time"});
       },
       .failure = NetError::Kind::failed},
      {.name = "a host no certificate can name", .tls = game::Tls::own_ca, .setting = "",
       .trust = Case::server_ca, .host = "127.1",
       .event = [](auto&) {
         return to_json(wire::Error{"127.1 is not a name a certificate can be checked against."});
       },
       .failure = NetError::Kind::not_found},
      {.name = "anchors that hold no certificate", .tls = game::Tls::own_ca, .setting = "",
       .trust = Case::garbage,
       .event = [](auto&) {
         return to_json(wire::Error{"could not prepare certificate checking: no trust anchors"});
       },
       .failure = NetError::Kind::failed,
       .failure_text = [](auto& s) {
         // The error's own text puts host and port before the reason, while the page's event
         // carries the reason alone.
         return "connection to 127.0.0.1:" + std::to_string(s.port()) +
                " failed: could not prepare certificate checking: no trust anchors";
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    game::GameServer server(c.tls, c.script);
    // The fingerprint is known only once the server exists, so the row holds a marker that is
    // replaced here. Upper-casing makes the pin differ in letter case alone, and the row expects
    // that to count as a changed certificate: pins are compared exactly.
    if (c.setting == "placeholder") {
      std::string pin = server.leaf_fingerprint();
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
      // first.
      for (char& ch : pin) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      c.setting = pin;
    }
    ConnectOptions options;
    if (c.trust == Case::server_ca) options.anchors.pem = server.ca_pem();
    if (c.trust == Case::garbage) options.anchors.pem = "not a certificate";
    // Only a silent server waits out the limit; every other handshake ends as soon as it can, so
    // these get the time a loaded machine may need.
    const bool silent = c.tls == game::Tls::none && c.script.empty();
    options.handshake_limit = silent ? 300ms : 30'000ms;
    Events events;
    asio::io_context io;
    Opened opened = run(io, open_connection({c.host, server.port(), c.setting}, options,
                                            events.channel));
    if (c.failure) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, *c.failure);
      if (c.failure_text) {
        EXPECT_EQ(opened.error().text(), c.failure_text(server));
      }
      // Comparing the whole vector also proves that exactly one event was sent.
      EXPECT_EQ(*events.seen, std::vector<std::string>{c.event(server)});
      continue;
    }
    // Opened has two levels: the outer one holds a result or an error, and the stream pointer
    // inside is null when the attempt was stopped. Both need checking before the double
    // dereference below.
    ASSERT_TRUE(opened) << opened.error().text() << " " << testing::PrintToString(*events.seen);
    ASSERT_TRUE(*opened);
    // Success is silent on the channel; the caller learns of it from the returned stream.
    EXPECT_TRUE(events.seen->empty());
    Stream& stream = **opened;
    EXPECT_EQ(stream.tls(), c.tls != game::Tls::none);
    std::array<char, 64> buffer;
    ReadResult got = run(io, stream.read_some(buffer));
    EXPECT_EQ(std::string(buffer.data(), got.bytes), "Welcome\r\n");
  }
}

TEST(OpenConnection, TheMatchingPinConnects) {
  game::GameServer server(game::Tls::self_signed, {game::line("Welcome")});
  Events events;
  asio::io_context io;
  // The options are left at their defaults, without the server's certificate as an anchor, so the
  // pin alone makes this self-signed certificate acceptable.
  Opened opened = run(io, open_connection({"127.0.0.1", server.port(), server.leaf_fingerprint()},
                                          {}, events.channel));
  ASSERT_TRUE(opened);
  ASSERT_TRUE(*opened);
  EXPECT_TRUE(events.seen->empty());
}

TEST(OpenConnection, LogsEachStepOfASecuredConnection) {
  testing_support::TempFolder logs_dir;
  logs::init(logs_dir.path(), "debug");
  game::GameServer server(game::Tls::own_ca, {});
  ConnectOptions options;
  options.anchors.pem = server.ca_pem();
  Events events;
  asio::io_context io;
  Opened opened = run(io, open_connection({"127.0.0.1", server.port(), ""}, options, events.channel));
  ASSERT_TRUE(opened && *opened);
  // Flushed before tail reads the log back, so that entries still on their way are not missed.
  logs::installed()->flush();
  std::string log = logs::tail();
  // Each search starts where the previous step was found, so the steps must appear in this order
  // and not merely be present.
  std::size_t at = 0;
  std::string target = "brask::net: target port=" + std::to_string(server.port()) + " tls=true";
  for (std::string step : {std::string("brask::net: connecting"), target,
                           std::string("brask::net: connected"), std::string("brask::net: secured")}) {
    SCOPED_TRACE(step);
    at = log.find(step, at);
    ASSERT_NE(at, std::string::npos) << log;
  }
}

TEST(OpenConnection, TcpFailuresAreClassified) {
  struct Row {
    std::string host;
    std::uint16_t port;
    std::string event;
    NetError::Kind kind;
  };
  std::uint16_t port = closed_port();
  // The .invalid domain is reserved and never resolves, so the lookup fails whatever network the
  // test runs on.
  Row rows[] = {
      {"127.0.0.1", port, "127.0.0.1:" + std::to_string(port) + " refused the connection",
       NetError::Kind::refused},
      {"no-such-host.invalid", 4000, "cannot find no-such-host.invalid", NetError::Kind::not_found},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    // Both failures happen before any handshake could start, so a plain world and a TLS world must
    // give the same error and event.
    for (std::optional<std::string> setting : {std::optional<std::string>(), std::optional<std::string>("")}) {
      Events events;
      asio::io_context io;
      Opened opened = run(io, open_connection({row.host, row.port, setting}, {}, events.channel));
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, row.kind);
      EXPECT_EQ(opened.error().text(), row.event);
      EXPECT_EQ(*events.seen, std::vector<std::string>{to_json(wire::Error{row.event})});
    }
  }
}

TEST(OpenConnection, StoppingEndsTheAttemptWithDisconnected) {
  // The first round asks to stop before the attempt begins, the second about 50 ms in, while the
  // client waits for a handshake answer that never comes.
  for (bool before_start : {true, false}) {
    SCOPED_TRACE(before_start);
    game::GameServer server(game::Script{});  // accepts, never answers the handshake
    Events events;
    asio::io_context io;
    Stop stop;
    if (before_start) stop.request();
    ConnectOptions options;
    options.stop = &stop;
    asio::steady_timer later(io, 50ms);
    // The timer also fires in the first round, making a second request on the same Stop. A waiting
    // timer counts as work, so io.run() does not return before it has fired, and the reference to
    // stop is still valid then.
    later.async_wait([&](asio::error_code) { stop.request(); });
    Opened opened = run(io, open_connection({"127.0.0.1", server.port(), ""}, options,
                                            events.channel));
    // Being stopped is not an error: the result is a success holding no stream, and the page gets
    // a closed event instead of an error one.
    ASSERT_TRUE(opened);
    EXPECT_FALSE(*opened);
    EXPECT_EQ(*events.seen, std::vector<std::string>{R"({"kind":"closed","text":"Disconnected."})"});
  }
}

TEST(Stream, ReadsTheServersEndAsClosedAndAResetAsAnError) {
  // error says whether the final read, which brings zero bytes in all rows, also carries an error
  // code. Only the TCP reset does; a TLS peer that vanishes without close_notify reads as an
  // ordinary end.
  struct Row {
    const char* name;
    game::Tls tls;
    game::How how;
    bool error;
  } rows[] = {
      {"TCP FIN", game::Tls::none, game::How::fin, false},
      {"TCP RST", game::Tls::none, game::How::reset, true},
      {"TLS without close_notify", game::Tls::own_ca, game::How::fin, false},
      {"TLS with close_notify", game::Tls::own_ca, game::How::close_notify, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The drop waits for the client's answer, so "bye" has been read before it.
    game::GameServer server(row.tls, {game::line("bye"), game::Expect{"ok"}, game::Drop{row.how}});
    ConnectOptions options;
    options.anchors.pem = server.ca_pem();
    Events events;
    asio::io_context io;
    std::optional<std::string> setting;
    if (row.tls != game::Tls::none) setting = "";
    Opened opened = run(io, open_connection({"127.0.0.1", server.port(), setting}, options,
                                            events.channel));
    ASSERT_TRUE(opened && *opened);
    Stream& stream = **opened;
    std::array<char, 64> buffer;
    std::string text;
    ReadResult got;
    // "bye" with its CR LF is five bytes and may arrive in pieces, so reads are joined until all
    // are there. A read of zero bytes leaves the loop, which would otherwise spin on a closed
    // stream.
    while (text.size() < 5) {
      got = run(io, stream.read_some(buffer));
      if (got.bytes == 0) break;
      text.append(buffer.data(), got.bytes);
    }
    EXPECT_FALSE(run(io, stream.write_all("ok\r\n")));
    got = run(io, stream.read_some(buffer));
    EXPECT_EQ(got.bytes, 0u);
    EXPECT_EQ(text, "bye\r\n");
    EXPECT_EQ(static_cast<bool>(got.error), row.error) << got.error.message();
  }
}

TEST(Stream, AWriteTheServerNeverReadsEndsAtItsBound) {
  game::GameServer server({game::StopReading{}});
  Events events;
  asio::io_context io;
  Opened opened = run(io, open_connection({"127.0.0.1", server.port(), {}}, {}, events.channel));
  ASSERT_TRUE(opened && *opened);
  ASSERT_TRUE(server.wait_for_connections(1));
  // Far more than loopback's socket buffers hold.
  std::string flood(64 << 20, 'x');
  std::error_code ec = run(io, (**opened).write_all(flood, 300ms));
  EXPECT_EQ(ec, asio::error::timed_out);
}

}  // namespace
}  // namespace net
