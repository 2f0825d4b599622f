#pragma once
// The handling of one chunk of game output, from raw bytes to finished styled lines: telnet, the
// character set, the ANSI screen and prompt marks. The session loop drives it and does the I/O
// between its steps: write `reply`, act on each event's `Action` in order, then `decode`.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ansi/screen.hpp"
#include "charset/charset.hpp"
#include "model/line.hpp"
#include "seam/charset.hpp"
#include "seam/feeds.hpp"
#include "seam/log_note.hpp"
#include "telnet/telnet.hpp"

namespace net {

// The frames the loop writes when GMCP comes on: the greeting, then the packages we read.
std::vector<std::string> gmcp_handshake();

// After this many decoding steps met malformed input, the user is told once.
inline constexpr std::size_t malformed_note_after = 20;

struct Received {
  std::string reply;                   // written before any event is acted on
  std::vector<telnet::Event> events;   // in stream order
};

// What the loop must do for one event, once the chunker has done its own part of it.
struct Action {
  struct None {};
  struct Write {
    std::vector<std::string> frames;  // each written whole, in order
  };
  struct Echo {
    bool off = false;  // set the echo flag and tell the page; off starts the password step
  };
  struct Note {
    model::Line line;  // sent at once as a batch, with the pending line
  };
  struct FirstGmcp {};  // tell the page this connection has had GMCP
  std::variant<None, Write, Echo, Note, FirstGmcp> value;
};

struct Decoded {
  std::vector<model::Line> lines;  // finished, oldest first
  bool prompt_seen = false;
  std::optional<model::Line> pending;
};

class Chunker {
 public:
  struct Options {
    bool prompt_marks = true;
  };

  Chunker(std::shared_ptr<Charset> charset, Feeds feeds, Options options, LogSink log = {});

  // The telnet codec over the bytes read.
  Received receive(std::string_view bytes);
  // One event, in order.
  Action handle(const telnet::Event& event);
  // The character-set check, then decoding and parsing; none when the chunk held no game data and
  // ended no prompt (such a chunk yields no lines and no batch).
  std::optional<Decoded> decode();
  // Ends the unfinished line as a prompt mark would, before the player's input goes out; none when
  // nothing was pending.
  std::optional<Decoded> end_pending();
  // The one-time note about malformed text, when it is due.
  std::optional<model::Line> malformed_note();
  // The text of a telnet error met in this chunk; the connection ends after the chunk.
  std::optional<std::string> take_error() { return std::exchange(pending_error_, std::nullopt); }

  std::optional<model::Line> pending() const { return screen_.pending(); }
  charset::Encoding encoding() const { return decoder_.encoding(); }

 private:
  void log(LogNote note);
  void forward_notices();

  std::shared_ptr<Charset> charset_;
  Feeds feeds_;
  Options options_;
  LogSink log_;
  telnet::Telnet telnet_;
  charset::Decoder decoder_;
  ansi::Screen screen_;
  std::string data_;
  std::string text_;
  std::vector<std::size_t> prompt_offsets_;
  std::optional<std::string> pending_error_;
  std::size_t malformed_ = 0;
  bool malformed_noted_ = false;
  bool gmcp_seen_ = false;
};

// Everything one chunk yields when no I/O stands between the steps: the replies and GMCP frames
// in the order they would be written, the notes sent at once, the echo changes and the lines.
struct ChunkResult {
  std::string written;
  std::vector<model::Line> notes;
  std::vector<bool> echo_changes;  // true: the server now echoes
  bool first_gmcp = false;         // the connection's first GMCP message was in this chunk
  std::optional<Decoded> decoded;
  std::optional<std::string> error;
};
ChunkResult run_chunk(Chunker& chunker, std::string_view bytes);

}  // namespace net
