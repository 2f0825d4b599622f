#pragma once
// A scripted game server on 127.0.0.1 for tests: plain TCP or TLS, one script of steps per
// accepted connection, and a record of every byte each client sent. It runs on a thread of its
// own with its own io_context, so a test drives the client from its own thread and asks the
// server what it saw. Built on the protocol itself, not on the client's codecs, so a fault of the
// client cannot hide behind the same fault here.
//
//   testing_game::GameServer server({
//       testing_game::line("Welcome!"),
//       testing_game::Expect{"look"},
//       testing_game::Prompt{"HP 10> ", testing_game::Mark::ga},
//   });
//   ... connect the client to server.port() ...
//   ASSERT_TRUE(server.wait_for_line(0, "look"));
//
// Every wait takes a generous bound and returns as soon as the condition holds: no test sleeps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace testing_game {

using std::chrono::milliseconds;
inline constexpr milliseconds generous{10'000};

// Telnet bytes the steps are written in (RFC 854 and the option numbers MUDs use).
namespace telnet {
inline constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                               GA = 249, SE = 240, EOR = 239;
inline constexpr unsigned char ECHO_OPTION = 1, SGA = 3, TTYPE = 24, EOR_OPTION = 25, NAWS = 31,
                               CHARSET = 42, MSSP = 70, MCCP2 = 86, GMCP = 201;
}  // namespace telnet

// ---- Script steps ---------------------------------------------------------------------------

// Bytes as they stand (telnet commands included; nothing is escaped).
struct Send {
  std::string bytes;
};
// Waits until the client has sent this line (telnet commands removed, CR LF stripped); lines
// before it are passed over. Failing the bound records a failure and drops the connection.
struct Expect {
  std::string line;
  milliseconds within = generous;
};
// Waits until the client's raw bytes, since the connection opened, contain these bytes.
struct ExpectRaw {
  std::string bytes;
  milliseconds within = generous;
};
// Waits until the client has closed its side (end of stream or reset).
struct ExpectClose {
  milliseconds within = generous;
};
struct Pause {
  milliseconds duration;
};
// IAC command option, e.g. {telnet::WILL, telnet::ECHO_OPTION}.
struct Negotiate {
  unsigned char command;
  unsigned char option;
};
struct Gmcp {
  std::string package;  // "Char.Vitals"
  std::string json;     // may be empty
};
struct Mssp {
  std::vector<std::pair<std::string, std::string>> vars;
};
// IAC SB MCCP2 IAC SE; every later byte of this connection goes through one zlib stream.
struct StartMccp2 {};
// After StartMccp2: this many bytes of `fill`, compressed (a few KiB on the wire per MiB).
struct Bomb {
  std::size_t inflated_bytes;
  char fill = 'A';
};
// IAC SB CHARSET REQUEST ";name;name" IAC SE
struct CharsetRequest {
  std::vector<std::string> names;
};
// IAC SB TTYPE SEND IAC SE (send it several times to walk an MTTS cycle).
struct TtypeSend {};
enum class Mark { ga, eor };
// Prompt text ended by IAC GA or IAC EOR.
struct Prompt {
  std::string text;
  Mark mark = Mark::ga;
};
// `lines` numbered lines, each in a different colour when `coloured`, written in large writes.
struct Flood {
  std::size_t lines;
  bool coloured = true;
};
// Stops reading the client: its writes then fill the socket buffers and stall.
struct StopReading {};
enum class How {
  fin,           // orderly: FIN (the server keeps reading until the client closes)
  reset,         // SO_LINGER 0 and close: RST
  unread,        // stop reading, wait until the client's input lies unread, close: RST by the kernel
  close_notify,  // TLS: close_notify, then FIN
};
struct Drop {
  How how = How::fin;
};

using Step = std::variant<Send, Expect, ExpectRaw, ExpectClose, Pause, Negotiate, Gmcp, Mssp,
                          StartMccp2, Bomb, CharsetRequest, TtypeSend, Prompt, Flood, StopReading,
                          Drop>;
// After the last step the connection stays open and silent until the client closes it or the
// server stops.
using Script = std::vector<Step>;

// Shorthands for the common steps.
Send line(std::string_view text);  // text + CR LF
Send bytes(std::initializer_list<unsigned char> raw);
Negotiate will(unsigned char option);
Negotiate wont(unsigned char option);
Negotiate do_(unsigned char option);
Negotiate dont(unsigned char option);
// The first bytes of a TLS record, as a TLS server on a plain port would answer.
Send tls_record();

// ---- Listener -------------------------------------------------------------------------------

enum class Tls {
  none,         // plain TCP
  own_ca,       // a leaf for 127.0.0.1 and localhost signed by the server's throw-away CA
  self_signed,  // a self-signed leaf for 127.0.0.1 and localhost
  expired,      // signed by the CA, for 127.0.0.1, expired yesterday
  wrong_name,   // signed by the CA, for wrong.example only
};

// What a connection reports as it goes, for the executable's log; called on the server thread.
// `sending` comes just before the bytes of a Send step are written, for benchmarks that time
// what follows.
struct Event {
  std::size_t connection;
  enum Kind { opened, line, closed, failure, sending, finished } kind;  // finished: every step ran
  std::string text;  // the line, or the failure
};

struct Options {
  Tls tls = Tls::none;
  // Connection i runs scripts[min(i, size - 1)]; none at all: every connection is silent.
  std::vector<Script> scripts;
  std::function<void(const Event&)> on_event;
};

// What one connection's client sent.
struct Record {
  std::string raw;                 // every byte, as sent (after TLS), telnet included
  std::vector<std::string> lines;  // telnet removed, split at LF, CR dropped
  bool client_closed = false;
  std::string tls_error;  // why the TLS handshake failed, if it did
};

class GameServer {
 public:
  // The same script for every connection.
  explicit GameServer(Script script);  // plain TCP
  GameServer(Tls tls, Script script);
  explicit GameServer(Options options);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  std::uint16_t port() const;
  static constexpr std::string_view host = "127.0.0.1";

  // TLS only: the CA to trust (PEM), and the served leaf as DER with its SHA-256 fingerprint in
  // the client's form (lowercase hex pairs joined by ':').
  const std::string& ca_pem() const;
  const std::string& leaf_der() const;
  std::string leaf_fingerprint() const;

  std::size_t connections() const;
  bool wait_for_connections(std::size_t count, milliseconds bound = generous) const;
  Record record(std::size_t connection) const;  // empty when that connection never came
  bool wait_for_sent(std::size_t connection, std::string_view bytes,
                     milliseconds bound = generous) const;
  bool wait_for_line(std::size_t connection, std::string_view line,
                     milliseconds bound = generous) const;
  bool wait_for_client_close(std::size_t connection, milliseconds bound = generous) const;
  // Steps that failed (an Expect out of time, a write refused), as "connection N: what".
  std::vector<std::string> failures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The script file of `brask-game-server`: a JSON object
//   {"tls": "own_ca", "connections": [[step, ...], ...]}   or   {"steps": [step, ...]}
// with one object per step, named by its one key that is not a qualifier (within_ms, data, mark,
// coloured):
//   {"send": "text"} {"hex": "fffb01"} {"line": "text"} {"expect": "look", "within_ms": 10000}
//   {"expect_raw_hex": "fffd18"} {"expect_close": true} {"pause_ms": 200}
//   {"will": "echo"} {"wont": "echo"} {"do": "naws"} {"dont": 24}   (option name or number)
//   {"gmcp": "Char.Vitals", "data": {"hp": 10}} {"mssp": {"NAME": "Test"}} {"mccp2": true}
//   {"bomb": 1048576} {"charset": ["UTF-8"]} {"ttype_send": true}
//   {"prompt": "HP> ", "mark": "ga"} {"flood": 1000, "coloured": true} {"stop_reading": true}
//   {"drop": "fin" | "reset" | "unread" | "close_notify"}
// Returns the options, or a message naming the fault.
std::variant<Options, std::string> read_script(std::string_view json_text);

}  // namespace testing_game
