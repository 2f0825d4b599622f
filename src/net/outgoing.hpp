#pragma once
// One item on a session's outgoing channel, and the channel's ends. Items carry no delay: a
// producer that delays one waits before it queues it.

#include <optional>
#include <string>
#include <variant>

#include "base/channel.hpp"
#include "trigger/effects.hpp"

namespace net {

// Who asked for an item. The player's own input (a typed line, a key macro) first ends the game's
// unfinished line, as a terminal's Enter does: games of the Diku family answer without a line end
// of their own. What rules, timers and panels send leaves that line alone.
enum class Source : bool { rules, player };

struct Outgoing {
  // A command's bytes, already encoded for the world (0xFF doubled, CR LF appended).
  struct Raw {
    std::string bytes;
    std::optional<std::string> owner = {};  // a plugin's delayed command goes out only while it is booted
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  struct Job {
    trigger::ScriptJob job;
    friend bool operator==(const Job&, const Job&) = default;
  };
  // A message from a plugin's panel to that plugin's panel handler.
  struct Panel {
    std::string plugin;
    std::string body;  // JSON text, as the panel sent it
    friend bool operator==(const Panel&, const Panel&) = default;
  };
  std::variant<Raw, Job, Panel> value;
  Source source = Source::rules;
  friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

using OutgoingSender = base::Sender<Outgoing>;
using OutgoingHandle = base::WeakSender<Outgoing>;
using OutgoingReceiver = base::Receiver<Outgoing>;

}  // namespace net
