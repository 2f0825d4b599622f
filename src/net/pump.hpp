#pragma once
// The session loop: one per connection, over the open byte stream (TCP or TLS alike), from the
// connecting step's return to the connection's end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/locked.hpp"
#include "seam/charset.hpp"
#include "seam/feeds.hpp"
#include "scripting/jobs.hpp"
#include "net/line_processor.hpp"
#include "seam/log_note.hpp"
#include "net/out.hpp"
#include "net/outgoing.hpp"
#include "seam/scripts.hpp"
#include "net/stream.hpp"
#include "seam/wire.hpp"
#include "vars/vars.hpp"

namespace net {

// The automatic login of a world. It has no printable form on purpose: nothing may log it.
struct AutoLogin {
  std::string user;
  std::string password;
  std::vector<std::string> commands;
};

// The world's login_commands text as commands: one per line, CR before LF dropped, trimmed,
// blank lines left out.
std::vector<std::string> login_commands(std::string_view text);

// Waits of the loop, named so tests can shorten them.
struct PumpLimits {
  // A write that has not finished by then means the server stopped reading.
  std::chrono::milliseconds stuck_write = write_limit;
  // Once the player has closed the channel, a write still unfinished this long is given up.
  std::chrono::milliseconds closing_write = std::chrono::milliseconds(250);
  // A plain connection silent this long is asked, on a second connection, whether it speaks TLS.
  // Games that greet late are silent for a while on purpose: a telnet-detection wait (about 1 s),
  // a reverse DNS lookup of the player's address (10 s when it gets no answer, with the resolver's
  // defaults of 5 s and 2 tries) or an ident query (given up after some 5 to 10 s). A probe inside
  // that silence reaches the game as a second player typing a TLS handshake at its login screen.
  std::chrono::milliseconds probe_after = std::chrono::seconds(15);
  // A connection silent this long says on the page what it is waiting for.
  std::chrono::milliseconds quiet_note_after = std::chrono::seconds(2);
  std::chrono::milliseconds save_every = std::chrono::seconds(2);
  // Between the password and the login commands.
  std::chrono::milliseconds login_pause = std::chrono::milliseconds(500);
};

// Saves the session's variables; answers the note to show when the save failed, and the loop then
// tries again on its next tick and at its end.
using SaveVars = std::function<std::optional<std::string>(std::vector<vars::Variable>)>;

struct PumpInputs {
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  bool prompt_marks = true;
  OutgoingReceiver outgoing;
  // Weak: the loop's own tasks reach the channel through it without keeping it open.
  OutgoingHandle handle;
  RuleCell triggers;
  RuleCell aliases;
  Feeds feeds;
  std::shared_ptr<std::atomic<bool>> echo_off;
  std::shared_ptr<Charset> charset;
  std::shared_ptr<base::Locked<vars::Vars>> vars;
  SaveVars save_vars;
  std::function<void(const std::string& rule_id)> disable_rule;
  std::optional<AutoLogin> login;
  // The world's wires, which the Lua host routes emits along; lock "wires".
  std::shared_ptr<base::Locked<std::vector<profiles::Wire>>> wires;
  // The session's started plugins, which a refresh can shorten; lock "booted".
  std::shared_ptr<Booted> booted;
  // Made into the connection's Lua host before anything is read.
  ScriptStart scripts;
  std::shared_ptr<Out> out;
  PumpLimits limits;
};

// How the loop ended; its event has been sent already.
struct PumpEnd {
  // The system's error text when reading or writing failed; none for an orderly end.
  std::optional<std::string> failure;
};

// Runs until the connection ends; the event that tells the page has been sent when it returns.
// Runs on the connection's single-threaded io_context; `in` must outlive it.
asio::awaitable<PumpEnd> pump(Stream stream, PumpInputs& in);

// Forwards notes of the codecs and line processing to the log pipeline.
LogSink pipeline_log();

}  // namespace net
