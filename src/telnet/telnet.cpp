/*
 * Splits a connection's bytes into game text, replies and events with a state machine fed byte by
 * byte. `feed` hands input to `consume` as it stands or, while a compressed stream is open,
 * inflates it first and hands over the output. The parser's state lives in members, so a command
 * may be cut anywhere between two chunks. A complete option command goes to `negotiate`, a
 * complete subnegotiation to `finish_sub`, which answers TTYPE, CHARSET, MSSP and COMPRESS2 only
 * while `negotiate` has their flag set.
 */
#include "telnet/telnet.hpp"

#include <zlib.h>

#include <cstring>
#include <optional>

#include "base/utf8.hpp"

namespace telnet {
namespace {

constexpr std::uint8_t TTYPE_IS = 0, TTYPE_SEND = 1;
constexpr std::uint8_t CHARSET_REQUEST = 1, CHARSET_ACCEPTED = 2, CHARSET_REJECTED = 3;

void put3(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  out.push_back(static_cast<char>(a));
  out.push_back(static_cast<char>(b));
  out.push_back(static_cast<char>(c));
}

// Zero means that the option has no buffer: `push_sub` then counts its bytes without storing them.
// COMPRESS2 is such an option, yet its block still reaches `finish_sub`.
std::size_t cap_of(std::uint8_t option) {
  switch (option) {
    case TTYPE: return ttype_cap;
    case CHARSET: return charset_cap;
    case MSSP: return mssp_cap;
    case GMCP: return gmcp_cap;
    default: return 0;
  }
}

}  // namespace

// Lives on the heap because zlib's internal state points back at its z_stream: moving a Telnet
// moves the pointer and leaves the stream at its address.
struct Telnet::Inflater {
  // Zeroed, as inflateInit expects: null allocator fields select zlib's own, and there is no input
  // yet.
  z_stream stream{};
};

void Telnet::InflaterDeleter::operator()(Inflater* inflater) const {
  inflateEnd(&inflater->stream);
  delete inflater;
}

Telnet::Telnet(charset::Encoding encoding, bool locked) : encoding_(encoding), locked_(locked) {}
Telnet::~Telnet() = default;
Telnet::Telnet(Telnet&&) noexcept = default;
Telnet& Telnet::operator=(Telnet&&) noexcept = default;

void Telnet::notice(Notice::Level level, std::string message, int option) {
  notices_.push_back(Notice{level, std::move(message), option});
}

// Each round takes either plain bytes up to the start of a stream, or compressed bytes up to the
// end of the stream or of the input. One chunk can therefore hold text, a whole stream and text
// again.
std::vector<Event> Telnet::feed(std::string_view input, std::string& data, std::string& reply) {
  std::vector<Event> events;
  std::size_t handed_on = 0;
  while (!input.empty() && !stopped_) {
    if (!inflater_) {
      const std::size_t took = consume(input, data, reply, events);
      input.remove_prefix(took);
      continue;
    }
    if (scratch_.size() < inflate_window) scratch_.assign(inflate_window, '\0');
    inflated_.clear();
    z_stream& z = inflater_->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    bool ended = false;
    for (;;) {
      // Remembered so that the round's progress can be measured: zlib lowers avail_in by what it
      // read and avail_out by what it wrote.
      const uInt in_before = z.avail_in;
      z.next_out = reinterpret_cast<Bytef*>(scratch_.data());
      z.avail_out = static_cast<uInt>(scratch_.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t written = scratch_.size() - z.avail_out;
      const std::size_t consumed = in_before - z.avail_in;
      // Z_BUF_ERROR only says that no progress was possible.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        events.push_back(Event::Error{"the game's compressed stream is malformed"});
        return events;
      }
      inflated_.append(scratch_.data(), written);
      // The sum covers all streams inflated in this feed, so ending one stream and starting
      // another does not reset the limit. With a window of 65536 bytes, 16 full windows make
      // exactly 1048576 and pass; one more byte fails, before this round's output reaches
      // `consume`.
      if (handed_on + inflated_.size() > inflated_per_feed_cap) {
        events.push_back(Event::Error{"the game sent more compressed data than a connection can hold"});
        return events;
      }
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      // No progress ends the loop. With input left over it is an error, since trying again with
      // the same bytes would never finish.
      if (consumed == 0 && written == 0) {
        if (in_before > 0) {
          events.push_back(Event::Error{"the game's compressed stream stopped making sense"});
          return events;
        }
        // Input used up and the window drained: the stream stays open for the next chunk.
        break;
      }
    }
    // What zlib left unread after the end of a stream is plain data again, or the next stream, and
    // stays in `input` for the next round.
    const std::size_t used = input.size() - z.avail_in;
    // The stream still runs while its output is read, so a COMPRESS2 inside it is ignored however
    // the reads cut the bytes; only one the stream ends on starts the next stream.
    if (ended) notice(Notice::Level::Info, "the game ended its compressed stream");
    // The return value can be ignored: `consume` stops early only when a COMPRESS2 is met with no
    // inflater present, and here there still is one. Resetting it before this call would break
    // that.
    consume(inflated_, data, reply, events);
    handed_on += inflated_.size();
    input.remove_prefix(used);
    if (ended) {
      inflater_.reset();
      if (compress_pending_) {
        compress_pending_ = false;
        start_stream(events);
      }
    }
  }
  return events;
}

void Telnet::start_stream(std::vector<Event>& events) {
  std::unique_ptr<Inflater, InflaterDeleter> inflater(new Inflater);
  if (inflateInit(&inflater->stream) != Z_OK) {
    // What follows is compressed and cannot be read: stop here, before it reaches the screen.
    inflater->stream = z_stream{};
    // Released and deleted by hand, because the deleter would call inflateEnd on a stream that was
    // never initialised.
    delete inflater.release();
    events.push_back(Event::Error{"the game's compressed stream is malformed"});
    stopped_ = true;
    return;
  }
  inflater_ = std::move(inflater);
  notice(Notice::Level::Info, "mccp2 enabled");
}

// Returns how many bytes it took. That is fewer than given only when a COMPRESS2 block ends inside
// the input; the bytes after it must not be parsed as telnet.
std::size_t Telnet::consume(std::string_view input, std::string& data, std::string& reply,
                            std::vector<Event>& events) {
  const std::size_t n = input.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Any further byte proves that the COMPRESS2 was not the last thing in the running stream. If
    // the stream ends without another byte, even in a later feed, the mark survives.
    compress_pending_ = false;
    const auto b = static_cast<std::uint8_t>(input[i]);
    switch (state_) {
      case State::Data: {
        if (b == IAC) {
          state_ = State::Iac;
          break;
        }
        // Plain text is the common case: copy the run up to the next IAC at once.
        const void* next = std::memchr(input.data() + i, IAC, n - i);
        const std::size_t end = next ? static_cast<const char*>(next) - input.data() : n;
        data.append(input.data() + i, end - i);
        // The loop's own increment then lands on the IAC or on the end of the input. `end` is past
        // `i`, because the byte at `i` is not an IAC.
        i = end - 1;
        break;
      }
      case State::Iac:
        if (b == IAC) {
          data.push_back(static_cast<char>(IAC));
          state_ = State::Data;
        } else if (b == GA || b == EOR) {
          // The offset counts from the start of the caller's buffer, including whatever it held
          // before this feed.
          events.push_back(Event::Prompt{data.size()});
          state_ = State::Data;
        } else if (b == SB) {
          state_ = State::SbOption;
        } else if (b >= WILL) {
          verb_ = b;
          state_ = State::Verb;
        } else {
          state_ = State::Data;
        }
        break;
      case State::Verb:
        state_ = State::Data;
        negotiate(b, reply, events);
        break;
      case State::SbOption:
        sub_opt_ = b;
        sub_.clear();
        sub_overflow_ = false;
        sub_skipped_ = 0;
        state_ = State::Sb;
        break;
      case State::Sb:
        if (b == IAC)
          state_ = State::SbIac;
        else
          push_sub(b);
        break;
      case State::SbIac:
        if (b == SE) {
          state_ = State::Data;
          finish_sub(reply, events);
          // Example: five bytes IAC SB COMPRESS2 IAC SE followed by 20 compressed ones. This
          // returns 5, and `feed` finds the inflater and gives it the 20.
          if (stopped_) return i + 1;
          if (compress_started_) {
            compress_started_ = false;
            return i + 1;
          }
        } else if (b == IAC) {
          push_sub(b);
          state_ = State::Sb;
        } else {
          // An IAC followed by anything but SE or IAC breaks the block off: what was collected is
          // dropped along with this byte, and text resumes.
          sub_.clear();
          sub_overflow_ = false;
          state_ = State::Data;
        }
        break;
    }
  }
  return n;
}

void Telnet::push_sub(std::uint8_t byte) {
  const std::size_t cap = cap_of(sub_opt_);
  if (cap == 0) {
    // The counter stops at the limit, so the 513th byte warns and later ones no longer pass the
    // first test.
    if (sub_skipped_ < skipped_warn_at && ++sub_skipped_ == skipped_warn_at)
      notice(Notice::Level::Warn, "subnegotiation exceeded cap, discarding to end of block", sub_opt_);
    return;
  }
  if (sub_overflow_) return;
  if (sub_.size() < cap) {
    sub_.push_back(static_cast<char>(byte));
    return;
  }
  // The block is dropped whole, not cut short: `finish_sub` returns early on this flag. A TTYPE
  // payload of 512 bytes still fits, the 513th sets it.
  sub_overflow_ = true;
  notice(Notice::Level::Warn, "subnegotiation exceeded " + std::to_string(cap) + " bytes, dropping it", sub_opt_);
}

void Telnet::negotiate(std::uint8_t option, std::string& reply, std::vector<Event>& events) {
  // Agrees once to a server-side option the client wants; a repeat gets no answer (RFC 854 loops).
  auto agree_once = [&](bool& flag, std::uint8_t answer) {
    if (flag) return false;
    flag = true;
    put3(reply, IAC, answer, option);
    return true;
  };
  switch (verb_) {
    case WILL:
      switch (option) {
        case ECHO:
          if (agree_once(echo_, DO)) events.push_back(Event::EchoOff{});
          break;
        case SGA: put3(reply, IAC, DONT, SGA); break;
        case EOR_OPTION: agree_once(eor_, DO); break;
        case CHARSET: agree_once(charset_, DO); break;
        case MSSP: agree_once(mssp_, DO); break;
        case COMPRESS2: agree_once(mccp2_, DO); break;
        case GMCP:
          if (agree_once(gmcp_, DO)) events.push_back(Event::GmcpOn{});
          break;
        default: put3(reply, IAC, DONT, option); break;
      }
      break;
    case WONT:
      switch (option) {
        case ECHO:
          // Answered only when echo was on, so a repeated WONT brings neither a reply nor a second
          // event.
          if (echo_) {
            echo_ = false;
            put3(reply, IAC, DONT, ECHO);
            events.push_back(Event::EchoOn{});
          }
          break;
        case EOR_OPTION: eor_ = false; break;
        case CHARSET: charset_ = false; break;
        case MSSP: mssp_ = false; break;
        case COMPRESS2:
          // During a stream the agreement stays, since `finish_sub` needs it to accept a COMPRESS2
          // at the stream's end.
          if (!inflater_) mccp2_ = false;
          break;
        default: break;
      }
      break;
    case DO:
      switch (option) {
        case SGA: put3(reply, IAC, WILL, SGA); break;
        case TTYPE: agree_once(ttype_, WILL); break;
        case NAWS:
          put3(reply, IAC, WILL, NAWS);
          if (!naws_sent_) {
            naws_sent_ = true;
            // RFC 1073: width 120, height 40, announced once and never updated.
            static constexpr char size[] = {'\xFF', '\xFA', 31, 0, 120, 0, 40, '\xFF', '\xF0'};
            // The array contains zero bytes and no terminator, so the length must be given: nine
            // bytes.
            reply.append(size, sizeof size);
          }
          break;
        case GMCP:
          if (agree_once(gmcp_, WILL)) events.push_back(Event::GmcpOn{});
          break;
        default: put3(reply, IAC, WONT, option); break;
      }
      break;
    case DONT:
      if (option == TTYPE) {
        // The next DO TTYPE is agreed to again and the list restarts at the client's name.
        ttype_ = false;
        ttype_step_ = 0;
      }
      break;
    default: break;
  }
}

void Telnet::finish_sub(std::string& reply, std::vector<Event>& events) {
  std::string payload = std::move(sub_);
  sub_.clear();
  const bool overflowed = sub_overflow_;
  sub_overflow_ = false;
  if (overflowed) return;
  // -1 equals no byte value, so an empty payload matches no subcommand.
  const auto first = payload.empty() ? -1 : static_cast<int>(static_cast<std::uint8_t>(payload[0]));
  switch (sub_opt_) {
    case TTYPE:
      if (ttype_ && first == TTYPE_SEND) {
        // The MTTS list: the client's name, then the terminal, then the capability bits, repeated to
        // say the list has ended. Bits: ANSI 1, UTF-8 4, 256 colours 8, true colour 256.
        std::string name = ttype_step_ == 0   ? "BRASK"
                           : ttype_step_ == 1 ? "XTERM-256COLOR"
                                              : (encoding_ == charset::Encoding::Utf8 ? "MTTS 269" : "MTTS 265");
        reply.append("\xFF\xFA\x18", 3);
        reply.push_back(static_cast<char>(TTYPE_IS));
        // In UTF-8 the bits add up to 256 + 8 + 4 + 1 = 269; other encodings leave out the 4,
        // giving 265.
        append_escaped(reply, name);
        reply.append("\xFF\xF0", 2);
        if (ttype_step_ < 2) ++ttype_step_;
      }
      break;
    case CHARSET:
      if (charset_ && first == CHARSET_REQUEST) answer_charset(payload, reply, events);
      break;
    case MSSP:
      if (mssp_) events.push_back(Event::Mssp{std::move(payload)});
      break;
    case COMPRESS2:
      if (!mccp2_) break;
      if (inflater_) {
        // Inside a running stream: it counts only if the stream ends right after it (`consume`
        // clears this at the next byte the stream yields).
        compress_pending_ = true;
        break;
      }
      start_stream(events);
      if (inflater_) compress_started_ = true;
      break;
    case GMCP: events.push_back(Event::Gmcp{std::move(payload)}); break;
    default: break;
  }
}

// RFC 2066, answering side only: pick UTF-8 when offered, else the first name we can read.
void Telnet::answer_charset(const std::string& payload, std::string& reply, std::vector<Event>& events) {
  // Views into `payload`, which must outlive them. An offer starting with [TTABLE] leaves the list
  // empty and is thus rejected.
  std::vector<std::string_view> names;
  const bool ttable = payload.size() >= 9 && payload.compare(1, 8, "[TTABLE]") == 0;
  if (!ttable && payload.size() > 1) {
    // The server picks the separator: after the request byte, ";UTF-8;LATIN1" yields UTF-8 and
    // LATIN1.
    const char separator = payload[1];
    std::string_view rest(payload);
    rest.remove_prefix(2);
    for (;;) {
      const std::size_t at = rest.find(separator);
      names.push_back(rest.substr(0, at));
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
  }
  // The first readable name, unless a later one is UTF-8.
  std::string_view chosen_name;
  std::optional<charset::Encoding> chosen;
  for (std::string_view name : names) {
    if (!base::utf8::valid(name)) continue;
    auto encoding = charset::resolve(name);
    // With a locked character set only names for the current encoding count, so the answer cannot
    // change it.
    if (!encoding || (locked_ && *encoding != encoding_)) continue;
    if (!chosen) chosen = encoding, chosen_name = name;
    if (*encoding == charset::Encoding::Utf8) {
      chosen = encoding, chosen_name = name;
      break;
    }
  }
  if (!chosen) {
    reply.append("\xFF\xFA\x2A\x03\xFF\xF0", 6);
    return;
  }
  reply.append("\xFF\xFA\x2A", 3);
  reply.push_back(static_cast<char>(CHARSET_ACCEPTED));
  // The name goes back as the server spelled it, not in a form of our own.
  append_escaped(reply, chosen_name);
  reply.append("\xFF\xF0", 2);
  if (*chosen != encoding_) {
    encoding_ = *chosen;
    events.push_back(Event::Charset{*chosen});
  }
}

void append_escaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == IAC) out.push_back(c);
  }
}

std::string gmcp_frame(std::string_view text) {
  // The length is explicit here as in the other frames; 0xC9 is GMCP, 201.
  std::string out("\xFF\xFA\xC9", 3);
  append_escaped(out, text);
  out.append("\xFF\xF0", 2);
  return out;
}

}  // namespace telnet
