#pragma once
// A session's character set, shared by the commands, the timers and the session loop, and the one
// encoder of command lines.

#include <optional>
#include <string>
#include <string_view>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "charset/charset.hpp"
#include "seam/log_note.hpp"

namespace net {

using charset::Encoding;

struct CharsetState {
  Encoding encoding = Encoding::Utf8;
  // Named by the world or the user rather than agreed with the server; telnet calls it locked.
  bool explicit_ = false;
  friend bool operator==(const CharsetState&, const CharsetState&) = default;
};

class Charset {
 public:
  Charset() : state_("charset", CharsetState{}) {}

  Encoding get() { return state_.lock()->encoding; }
  CharsetState state() { return *state_.lock(); }
  void set(Encoding encoding, bool explicit_) { *state_.lock() = CharsetState{encoding, explicit_}; }

 private:
  base::Locked<CharsetState> state_;
};

// The bytes of one command line: encoded, every 0xFF doubled for telnet, CR LF appended; or the
// user's error text when the encoding cannot hold one of its characters.
base::Result<std::string> encode_command(std::string_view command, Encoding encoding);

// The same for commands that rules and scripts produce: on failure a warning goes to `log` and the
// command is skipped. The warning names only the encoding: commands may carry a password.
std::optional<std::string> encoded(std::string_view command, Encoding encoding, const LogSink& log);

}  // namespace net
