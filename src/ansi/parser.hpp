#pragma once
// A small DEC-style escape-sequence parser (ECMA-48) for decoded game text. It keeps its state
// between calls, so a sequence split across reads completes on the next one, and it never fails:
// whatever it cannot use is consumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ansi {

// A sequence may carry this many numbers, parameters and sub-parameters together; more are dropped.
inline constexpr std::size_t max_csi_numbers = 32;
// Larger numbers saturate here.
inline constexpr std::uint16_t max_csi_value = 65535;
// OSC and device-control strings are collected up to this many bytes; the rest is consumed unseen,
// so a string that never ends cannot grow memory.
inline constexpr std::size_t max_string_bytes = 4096;
inline constexpr std::size_t max_intermediates = 4;

struct Csi {
  std::array<std::uint16_t, max_csi_numbers> numbers{};
  // Whether each number is a colon sub-parameter of the number before it.
  std::array<bool, max_csi_numbers> sub{};
  std::size_t count = 0;
  std::string_view intermediates;  // private markers such as '?' included
  char final = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // A run of whole printable characters as UTF-8 (never a C0 or C1 control).
  virtual void print(std::string_view text) = 0;
  // A C0 control, or a C1 control as its code point (0x80 to 0x9F).
  virtual void control(std::uint32_t code) = 0;
  virtual void csi(const Csi& sequence) = 0;
  virtual void esc(std::string_view intermediates, char final) { (void)intermediates, (void)final; }
  virtual void osc(std::string_view text) { (void)text; }
  virtual void dcs(std::string_view text) { (void)text; }
};

class Parser {
 public:
  void feed(std::string_view text, Handler& handler);

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    Osc,
    Dcs,
    Ignored,  // SOS, PM and APC strings
  };

  void ground(std::string_view text, std::size_t& i, Handler& handler);
  void byte(std::uint8_t b, Handler& handler);
  void enter_escape();
  void enter_csi();
  void dispatch_csi(char final, Handler& handler);
  void collect(std::uint8_t b);
  void param(std::uint8_t b);
  void end_string(Handler& handler);
  // In an escape or control sequence, where controls are handed over without ending it.
  bool in_sequence() const { return state_ >= State::Escape && state_ <= State::CsiIgnore; }

  State state_ = State::Ground;
  Csi csi_;
  bool overflow_ = false;  // past the last number a sequence may carry
  std::array<char, max_intermediates> intermediates_{};
  std::size_t intermediate_count_ = 0;
  std::string string_;
  // The first bytes of a character cut at the end of the previous call.
  std::array<char, 4> partial_{};
  std::size_t partial_size_ = 0;
};

}  // namespace ansi
