// Enough of the game server to trust it: what it sends, what it records, how it drops, and that
// its certificates are what their names say. The client here is plain blocking Asio.

#include "support/game_server.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace testing_game {
namespace {

using asio::ip::tcp;

// A blocking client with no timeouts: a read waits until the server sends or closes, so a script
// must do one or the other. `io` stands before `socket` because the socket is built on it and must
// be destroyed first.
struct Client {
  asio::io_context io;
  tcp::socket socket{io};
  explicit Client(std::uint16_t port) {
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
  }
  // Reads until `until` appears or the stream ends; returns everything read.
  std::string read_until(std::string_view until, asio::error_code* end = nullptr) {
    std::string got;
    char buf[4096];
    // The search covers everything gathered so far, so a marker split over two reads is still
    // found. Bytes that arrive in the same read after the marker are returned too, not kept for
    // the next call.
    while (got.find(until) == std::string::npos) {
      asio::error_code ec;
      std::size_t n = socket.read_some(asio::buffer(buf), ec);
      if (ec) {
        if (end) *end = ec;
        break;
      }
      got.append(buf, n);
    }
    return got;
  }
};

TEST(GameServer, SendsItsStepsAndRecordsTheClientsLines) {
  // `Expect` holds the prompt back until the client has answered, so the first read ends exactly
  // at the negotiation and can be compared whole.
  GameServer server({line("Welcome!"), will(telnet::ECHO_OPTION), Expect{"look"},
                     Prompt{"HP> ", Mark::ga}, Gmcp{"Char.Vitals", R"({"hp":10})"}});
  Client client(server.port());
  std::string iac_will_echo{char(255), char(251), char(1)};
  EXPECT_EQ(client.read_until(iac_will_echo), "Welcome!\r\n" + iac_will_echo);
  // IAC DO ECHO, then "lo" with a doubled IAC, then "look": 15 bytes in `raw`. In `lines` the
  // command vanishes and the doubled IAC becomes one byte 255, giving "lo\xff" and "look".
  std::string sent = std::string{char(255), char(253), char(1)} + "lo" + char(255) + char(255) +
                     "\r\n" + "look\r\n";
  asio::write(client.socket, asio::buffer(sent));
  std::string gmcp_end{char(255), char(240)};
  EXPECT_EQ(client.read_until(gmcp_end), std::string("HP> ") + char(255) + char(249) +
                                             char(255) + char(250) + char(201) +
                                             R"(Char.Vitals {"hp":10})" + gmcp_end);
  ASSERT_TRUE(server.wait_for_line(0, "look"));
  Record record = server.record(0);
  EXPECT_EQ(record.raw, sent);
  EXPECT_EQ(record.lines, (std::vector<std::string>{std::string("lo") + char(255), "look"}));
  client.socket.close();
  EXPECT_TRUE(server.wait_for_client_close(0));
  EXPECT_TRUE(server.failures().empty());
}

TEST(GameServer, DropsTheWayItIsTold) {
  struct Case {
    How how;
    bool client_sends_first;
    asio::error_code expected;
  } cases[] = {
      {How::fin, false, asio::error::eof},
      {How::reset, false, asio::error::connection_reset},
      {How::unread, true, asio::error::connection_reset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    Script script{line("bye")};
    // Closing a socket with input unread makes the kernel send RST. So `fin` and `reset` first
    // consume "go", while `unread` must leave it lying there.
    if (c.how != How::unread) script.push_back(Expect{"go"});
    script.push_back(Drop{c.how});
    GameServer server(script);
    Client client(server.port());
    asio::write(client.socket, asio::buffer(std::string("go\r\n")));
    asio::error_code end;
    // "never" is not in the script, so the read runs to the end of the stream and `end` tells an
    // orderly close (eof) from a reset.
    EXPECT_EQ(client.read_until("never", &end), "bye\r\n");
    EXPECT_EQ(end, c.expected);
    EXPECT_TRUE(server.failures().empty());
  }
}

TEST(GameServer, Mccp2BombInflatesToTheAskedSize) {
  constexpr std::size_t size = 4 << 20;
  GameServer server({StartMccp2{}, Bomb{size}, Drop{How::fin}});
  Client client(server.port());
  asio::error_code end;
  std::string wire = client.read_until("never", &end);
  std::string start{char(255), char(250), char(86), char(255), char(240)};
  ASSERT_EQ(wire.substr(0, start.size()), start);
  // 4 << 20 is 4194304 bytes, so the wire must carry fewer than 41943, the five-byte start marker
  // included.
  EXPECT_LT(wire.size(), size / 100);
  z_stream z{};
  inflateInit(&z);
  // One byte of spare room: a bomb that is too long fills it and fails the size check instead of
  // being cut to the right length.
  std::string out(size + 1, '\0');
  // The start marker travels uncompressed; the zlib stream begins right after it.
  z.next_in = reinterpret_cast<Bytef*>(wire.data() + start.size());
  z.avail_in = static_cast<uInt>(wire.size() - start.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_SYNC_FLUSH);
  EXPECT_EQ(out.size() - z.avail_out, size);
  inflateEnd(&z);
}

TEST(GameServer, CertificatesAreWhatTheirNamesSay) {
  struct Case {
    Tls kind;
    bool verifies;
  } cases[] = {{Tls::own_ca, true}, {Tls::self_signed, false}, {Tls::expired, false},
               {Tls::wrong_name, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GameServer server(c.kind, {line("secret")});
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.add_certificate_authority(asio::buffer(server.ca_pem()));
    ctx.set_verify_mode(asio::ssl::verify_peer);
    // Chain verification alone would accept `wrong_name`, which the trusted CA signed; this
    // callback adds the check of the host name.
    ctx.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
    asio::ssl::stream<tcp::socket> stream(io, ctx);
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
    asio::error_code ec;
    stream.handshake(asio::ssl::stream_base::client, ec);
    EXPECT_EQ(!ec, c.verifies) << ec.message();
    // A SHA-256 digest is 32 bytes: 64 hex digits and 31 colons make 95.
    EXPECT_EQ(server.leaf_fingerprint().size(), 95u);
    if (!ec) {
      char buf[16];
      std::size_t n = stream.read_some(asio::buffer(buf), ec);
      EXPECT_EQ(std::string(buf, n), "secret\r\n");
    } else {
      // The client's socket is still open here, so this relies on the server counting a failed
      // handshake as a close. Waiting first lets the server thread store the error before it is
      // read.
      EXPECT_TRUE(server.wait_for_client_close(0));
      EXPECT_FALSE(server.record(0).tls_error.empty());
    }
  }
}

TEST(GameServer, ReadsItsScriptFile) {
  auto read = read_script(R"({"tls": "self_signed", "connections": [
      [{"line": "hi"}, {"will": "echo"}, {"expect": "name", "within_ms": 500},
       {"gmcp": "Core.Hello", "data": {"a": 1}}, {"prompt": "> ", "mark": "eor"},
       {"drop": "reset"}],
      [{"hex": "16030100"}, {"do": 24}]]})");
  ASSERT_TRUE(std::holds_alternative<Options>(read)) << std::get<std::string>(read);
  const auto& options = std::get<Options>(read);
  EXPECT_EQ(options.tls, Tls::self_signed);
  ASSERT_EQ(options.scripts.size(), 2u);
  ASSERT_EQ(options.scripts[0].size(), 6u);
  EXPECT_EQ(std::get<Send>(options.scripts[0][0]).bytes, "hi\r\n");
  EXPECT_EQ(std::get<Expect>(options.scripts[0][2]).within, milliseconds(500));
  // The space after the colon is gone: `data` is parsed and written out again in compact form.
  EXPECT_EQ(std::get<Gmcp>(options.scripts[0][3]).json, R"({"a":1})");
  // The length is given because the last byte is zero; without it the string would stop at three
  // bytes.
  EXPECT_EQ(std::get<Send>(options.scripts[1][0]).bytes, std::string("\x16\x03\x01\x00", 4));
  EXPECT_EQ(std::get<Negotiate>(options.scripts[1][1]).option, telnet::TTYPE);

  // In turn: a top level that is not an object, an unknown step, an unknown TLS name and cut-off
  // JSON. Each must come back as a message, not as an exception.
  for (const char* bad : {"[]", R"({"steps": [{"jump": 1}]})", R"({"tls": "odd"})", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(std::holds_alternative<std::string>(read_script(bad)));
  }
}

}  // namespace
}  // namespace testing_game
