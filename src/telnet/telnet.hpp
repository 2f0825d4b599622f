#pragma once
// The telnet codec of one connection (RFC 854): separates game data from commands, answers option
// negotiation, collects subnegotiations and inflates MCCP2 streams. It does no I/O: data and
// replies go to buffers the caller owns, and what the caller must act on comes back as events.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "charset/charset.hpp"

namespace telnet {

inline constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249,
                              SE = 240, EOR = 239;
inline constexpr std::uint8_t ECHO = 1, SGA = 3, TTYPE = 24, EOR_OPTION = 25, NAWS = 31, CHARSET = 42, MSSP = 70,
                              COMPRESS2 = 86, GMCP = 201;

// Payload caps: a server that never closes a subnegotiation must not grow memory without bound.
inline constexpr std::size_t ttype_cap = 512;
inline constexpr std::size_t charset_cap = 512;
inline constexpr std::size_t mssp_cap = 4096;
inline constexpr std::size_t gmcp_cap = 32768;
// Options without a buffer are only counted, up to this many bytes, for one warning.
inline constexpr std::size_t skipped_warn_at = 513;
// A decompression bomb must not take the connection's memory: inflated bytes handed on per feed.
inline constexpr std::size_t inflated_per_feed_cap = 1048576;
inline constexpr std::size_t inflate_window = 65536;

struct Event {
  struct EchoOff {
    friend bool operator==(const EchoOff&, const EchoOff&) = default;
  };
  struct EchoOn {
    friend bool operator==(const EchoOn&, const EchoOn&) = default;
  };
  struct GmcpOn {
    friend bool operator==(const GmcpOn&, const GmcpOn&) = default;
  };
  struct Gmcp {
    std::string payload;
    friend bool operator==(const Gmcp&, const Gmcp&) = default;
  };
  struct Mssp {
    std::string payload;
    friend bool operator==(const Mssp&, const Mssp&) = default;
  };
  // IAC GA or IAC EOR: the prompt ends at this offset of the data buffer.
  struct Prompt {
    std::size_t offset = 0;
    friend bool operator==(const Prompt&, const Prompt&) = default;
  };
  // The server's CHARSET offer was accepted with another encoding.
  struct Charset {
    charset::Encoding encoding;
    friend bool operator==(const Charset&, const Charset&) = default;
  };
  // The compressed stream failed; the connection must end with this text.
  struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
  };
  using Value = std::variant<EchoOff, EchoOn, GmcpOn, Gmcp, Mssp, Prompt, Charset, Error>;

  Value value;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Event> && std::is_constructible_v<Value, T>)
  Event(T v) : value(std::move(v)) {}
  friend bool operator==(const Event&, const Event&) = default;
};

// What the codec would log (target brask::telnet); the caller forwards it to the log.
struct Notice {
  enum class Level { Info, Warn };
  Level level = Level::Info;
  std::string message;
  int option = -1;  // the `opt` field, when the notice names an option
  friend bool operator==(const Notice&, const Notice&) = default;
};

class Telnet {
 public:
  Telnet(charset::Encoding encoding = charset::Encoding::Utf8, bool locked = false);
  ~Telnet();
  Telnet(Telnet&&) noexcept;
  Telnet& operator=(Telnet&&) noexcept;

  // One chunk from the socket: game bytes are appended to `data`, answers to `reply`.
  std::vector<Event> feed(std::string_view input, std::string& data, std::string& reply);

  charset::Encoding encoding() const { return encoding_; }
  bool locked() const { return locked_; }
  // Kept in step with the session's character set by the caller.
  void set_charset(charset::Encoding encoding, bool locked) {
    encoding_ = encoding;
    locked_ = locked;
  }
  bool compressing() const { return inflater_ != nullptr; }
  std::vector<Notice> take_notices() { return std::move(notices_); }

 private:
  enum class State : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac };
  struct Inflater;
  struct InflaterDeleter {
    void operator()(Inflater*) const;
  };

  std::size_t consume(std::string_view input, std::string& data, std::string& reply, std::vector<Event>& events);
  void negotiate(std::uint8_t option, std::string& reply, std::vector<Event>& events);
  void push_sub(std::uint8_t byte);
  void finish_sub(std::string& reply, std::vector<Event>& events);
  void start_stream(std::vector<Event>& events);
  void answer_charset(const std::string& payload, std::string& reply, std::vector<Event>& events);
  void notice(Notice::Level level, std::string message, int option = -1);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::uint8_t sub_opt_ = 0;
  std::string sub_;
  bool sub_overflow_ = false;
  std::size_t sub_skipped_ = 0;
  bool echo_ = false, naws_sent_ = false, gmcp_ = false, ttype_ = false, charset_ = false, mccp2_ = false,
       mssp_ = false, eor_ = false;
  std::uint8_t ttype_step_ = 0;
  charset::Encoding encoding_;
  bool locked_;
  std::unique_ptr<Inflater, InflaterDeleter> inflater_;
  std::string scratch_;
  std::string inflated_;
  bool compress_started_ = false;
  bool compress_pending_ = false;  // the running stream's last output so far was a COMPRESS2
  bool stopped_ = false;  // a compressed stream could not start: nothing after it is read
  std::vector<Notice> notices_;
};

// Appends the bytes with every 0xFF doubled, as telnet carries data.
void append_escaped(std::string& out, std::string_view bytes);

// IAC SB GMCP, the text with every 0xFF doubled, IAC SE.
std::string gmcp_frame(std::string_view text);

}  // namespace telnet
