/*
 * Turns the bytes of one read into styled lines in stages that share the chunker's buffers.
 * receive separates game data from telnet events, handle acts on those events and may record
 * prompt offsets or change the character set, and decode then feeds the data to the screen, cut at
 * those offsets. Decoding before the events were handled would miss a prompt or an encoding change
 * from the same chunk. The decoder and the screen live on between chunks, so text split across two
 * reads can continue.
 */
#include "net/chunker.hpp"

#include <algorithm>
#include <utility>

namespace net {

std::vector<std::string> gmcp_handshake() {
  return {
      telnet::gmcp_frame(R"(Core.Hello { "client": "Brask", "version": "0.67.0" })"),
      telnet::gmcp_frame(R"(Core.Supports.Set [ "Char 1", "Char.Vitals 1", "Char.Items 1", "Char.Skills 1", )"
                         R"("Room 1", "Room.Info 1", "Comm.Channel 1", "Redirect 1" ])"),
  };
}

namespace {

// Reads the state once, so that the encoding and its lock flag come from the same call.
telnet::Telnet make_telnet(Charset& charset) {
  const CharsetState state = charset.state();
  return telnet::Telnet(state.encoding, state.explicit_);
}

}  // namespace

// Members are initialised in declaration order, and this list depends on it: telnet_ reads
// charset_, and decoder_ starts in the encoding telnet_ was given.
Chunker::Chunker(std::shared_ptr<Charset> charset, Feeds feeds, Options options, LogSink log)
    : charset_(std::move(charset)),
      feeds_(std::move(feeds)),
      options_(options),
      log_(std::move(log)),
      telnet_(make_telnet(*charset_)),
      decoder_(telnet_.encoding()) {}

void Chunker::log(LogNote note) {
  if (log_) log_(std::move(note));
}

void Chunker::forward_notices() {
  for (auto& n : telnet_.take_notices()) {
    LogNote note{n.level == telnet::Notice::Level::Warn ? LogLevel::Warn : LogLevel::Info, "brask::telnet",
                 std::move(n.message), {}};
    // A negative option number leaves the field out of the log entry.
    if (n.option >= 0) note.fields.push_back({"opt", std::to_string(n.option)});
    log(std::move(note));
  }
}

namespace {

// The codec answers CHARSET requests under the encoding and lock it holds.
void hand_charset_to(telnet::Telnet& codec, const CharsetState& state) {
  if (state.encoding != codec.encoding() || state.explicit_ != codec.locked())
    codec.set_charset(state.encoding, state.explicit_);
}

}  // namespace

Received Chunker::receive(std::string_view bytes) {
  Received received;
  // The offsets that handle records point into data_, so both are emptied together at the start of
  // a chunk.
  data_.clear();
  prompt_offsets_.clear();
  // A change made from the page since the last chunk counts for requests in this one.
  hand_charset_to(telnet_, charset_->state());
  received.events = telnet_.feed(bytes, data_, received.reply);
  forward_notices();
  return received;
}

Action Chunker::handle(const telnet::Event& event) {
  using E = telnet::Event;
  return std::visit(
      [&](const auto& e) -> Action {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::EchoOff>) {
          // The flag says whether echo is off, which is why EchoOff gives true and EchoOn false.
          return {Action::Echo{true}};
        } else if constexpr (std::is_same_v<T, E::EchoOn>) {
          return {Action::Echo{false}};
        } else if constexpr (std::is_same_v<T, E::GmcpOn>) {
          log({LogLevel::Info, "brask::net", "gmcp enabled", {}});
          return {Action::Write{gmcp_handshake()}};
        } else if constexpr (std::is_same_v<T, E::Gmcp>) {
          if (auto note = store_gmcp(*feeds_.gmcp, e.payload)) log(std::move(*note));
          // Any message counts, stored or not: the game speaks GMCP.
          if (!std::exchange(gmcp_seen_, true)) return {Action::FirstGmcp{}};
        } else if constexpr (std::is_same_v<T, E::Mssp>) {
          if (auto note = store_mssp(*feeds_.mssp, e.payload)) log(std::move(*note));
        } else if constexpr (std::is_same_v<T, E::Prompt>) {
          // With prompt marks turned off the event is dropped, and the text on both sides of it is
          // fed to the screen as one piece.
          if (options_.prompt_marks) prompt_offsets_.push_back(e.offset);
        } else if constexpr (std::is_same_v<T, E::Charset>) {
          const std::string name(charset::name(e.encoding));
          // Only the shared character set changes here. decode compares it with the decoder's
          // encoding before it reads any of this chunk's data, so a switch covers the whole chunk.
          charset_->set(e.encoding, false);
          log({LogLevel::Info, "brask::telnet", "the game asked to use this encoding", {{"encoding", name}}});
          return {Action::Note{model::Line::note("This game asked to use " + name +
                                                 ", so this session is reading it that way. Set it on the world "
                                                 "to keep it.")}};
        } else if constexpr (std::is_same_v<T, E::Error>) {
          log({LogLevel::Warn, "brask::telnet", "dropping the connection", {{"reason", e.text}}});
          // Kept aside instead of returned as an action, so the data already received can still be
          // decoded before take_error hands the error out.
          pending_error_ = e.text;
        }
        return {Action::None{}};
      },
      event.value);
}

std::optional<Decoded> Chunker::decode() {
  const CharsetState state = charset_->state();
  if (state.encoding != decoder_.encoding()) {
    // A sequence cut by the change is lost with the old decoder.
    decoder_ = charset::Decoder(state.encoding);
    log({LogLevel::Info, "brask::net", "encoding changed", {{"encoding", std::string(charset::name(state.encoding))}}});
  }
  // Repeated after receive did the same, because an event of this chunk may have changed the
  // character set since.
  hand_charset_to(telnet_, state);
  if (data_.empty() && prompt_offsets_.empty()) return std::nullopt;

  const std::string_view data(data_);
  auto feed = [&](std::string_view bytes) {
    if (bytes.empty()) return;
    text_.clear();
    // Counts pieces and not bytes: a piece adds at most one, however much malformed input it
    // holds.
    if (decoder_.decode(bytes, text_)) ++malformed_;
    screen_.feed(text_);
  };
  std::size_t from = 0;
  for (std::size_t offset : prompt_offsets_) {
    // The clamp keeps offsets rising and inside the data, so the subtraction below cannot wrap and
    // substr cannot throw. Ten bytes with marks at 4 and 7 are fed as bytes 0 to 3, a mark, 4 to
    // 6, a mark, then 7 to 9.
    offset = std::clamp(offset, from, data.size());
    feed(data.substr(from, offset - from));
    screen_.prompt_mark();
    from = offset;
  }
  feed(data.substr(from));

  Decoded decoded;
  decoded.lines = screen_.take_lines();
  // A mark that arrived alone in its read still ends the text that came before it.
  if (data_.empty() && decoded.lines.empty()) return std::nullopt;
  decoded.prompt_seen = std::any_of(decoded.lines.begin(), decoded.lines.end(), [](auto& l) { return l.prompt; });
  decoded.pending = screen_.pending();
  return decoded;
}

std::optional<Decoded> Chunker::end_pending() {
  screen_.end_prompt();
  Decoded decoded;
  decoded.lines = screen_.take_lines();
  if (decoded.lines.empty()) return std::nullopt;
  // Set without looking at the lines, since they come from ending a prompt; pending is left empty.
  decoded.prompt_seen = true;
  return decoded;
}

std::optional<model::Line> Chunker::malformed_note() {
  // Nineteen malformed pieces stay silent and the twentieth makes the note due. The flag then
  // holds for the life of the chunker, even if the encoding changes later.
  if (malformed_ < malformed_note_after || malformed_noted_) return std::nullopt;
  malformed_noted_ = true;
  return model::Line::note("Some of this game's text is not " + std::string(charset::name(decoder_.encoding())) +
                           ". If letters are showing as \xEF\xBF\xBD, change this world's text encoding.");
}

ChunkResult run_chunk(Chunker& chunker, std::string_view bytes) {
  ChunkResult result;
  Received received = chunker.receive(bytes);
  result.written = std::move(received.reply);
  for (const auto& event : received.events) {
    Action action = chunker.handle(event);
    if (auto* write = std::get_if<Action::Write>(&action.value))
      for (auto& frame : write->frames) result.written += frame;
    if (auto* echo = std::get_if<Action::Echo>(&action.value)) result.echo_changes.push_back(echo->off);
    if (auto* note = std::get_if<Action::Note>(&action.value)) result.notes.push_back(std::move(note->line));
    if (std::holds_alternative<Action::FirstGmcp>(action.value)) result.first_gmcp = true;
  }
  // Runs after every event has been handled, and the error is taken last, so a chunk that ends the
  // connection still yields its lines.
  result.decoded = chunker.decode();
  if (auto note = chunker.malformed_note()) result.notes.push_back(std::move(*note));
  result.error = chunker.take_error();
  return result;
}

}  // namespace net
