/*
 * Splits UTF-8 text holding ANSI escape sequences into handler calls for printable runs, control
 * characters, escape and control sequences, and OSC and DCS strings. feed sends plain text to
 * ground, which hands over whole runs, and gives the bytes of a sequence to byte, which steps the
 * state machine. The state, a character cut in half, the parameters and the string are members, so
 * input may be split at any point between calls. Text reaches the handler as views of the caller's
 * input or of the parser's own buffers, which are reused, so a handler must copy what it keeps.
 */
#include "ansi/parser.hpp"

#include <cstring>

namespace ansi {
namespace {

constexpr std::uint8_t ESC = 0x1B, CAN = 0x18, SUB = 0x1A, BEL = 0x07;
// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Bytes in the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(std::uint8_t b) {
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so both
  // count as starting nothing.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// char may be signed, and without the cast bytes from 0x80 up would compare as negative.
std::uint8_t at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// The end of the run of printable ASCII (0x20 to 0x7F) from i, eight bytes at a time.
std::size_t ascii_run_end(std::string_view s, std::size_t i) {
  constexpr std::uint64_t high = 0x8080808080808080ull, spaces = 0x2020202020202020ull;
  while (i + 8 <= s.size()) {
    std::uint64_t w;
    // memcpy reads the word at any alignment. In the test below, 'A' gives 0x41 - 0x20 = 0x21 with
    // the high bit clear, while a line feed gives 0x0A - 0x20 = 0xEA with it set. A borrow can
    // spoil the neighbouring byte, but only in a word that already fails; the byte loop then finds
    // the exact end.
    std::memcpy(&w, s.data() + i, 8);
    // A byte at or above 0x80, or one below 0x20 (its subtraction borrows into the high bit).
    if (((w | (w - spaces)) & high) != 0) break;
    i += 8;
  }
  while (i < s.size() && at(s, i) >= 0x20 && at(s, i) < 0x80) ++i;
  return i;
}

}  // namespace

void Parser::feed(std::string_view text, Handler& handler) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  // A character cut by the previous call is completed before anything else is read. Its lead byte
  // was checked when it was stored, so need is at least 2.
  if (partial_size_ > 0) {
    const std::size_t need = sequence_length(static_cast<std::uint8_t>(partial_[0]));
    while (partial_size_ < need && i < n && is_continuation(at(text, i))) partial_[partial_size_++] = text[i++];
    // Still incomplete with the input used up, so it waits for the next call. If input is left,
    // the next byte does not continue the character, which is then treated as broken.
    if (partial_size_ < need && i == n) return;
    std::string_view character(partial_.data(), partial_size_);
    partial_size_ = 0;
    const bool c1 = character.size() == 2 && at(character, 0) == 0xC2 && at(character, 1) <= 0x9F;
    // After ESC and C2 in one call, A9 in the next returns to Ground and prints the character;
    // after ESC [ and C2 it voids the control sequence instead.
    if (!c1 && in_sequence()) {
      // Only a C1 control was awaited inside a sequence; anything else does what it would have done whole.
      if (state_ == State::Escape || state_ == State::EscapeIntermediate) state_ = State::Ground;
      else state_ = State::CsiIgnore;
    }
    if (c1)
      handler.control(at(character, 1));
    else if (state_ == State::CsiIgnore)
      ;  // the bytes of a character void a control sequence
    else if (character.size() < need)
      handler.print(replacement);
    else
      handler.print(character);
  }
  while (i < n) {
    if (state_ == State::Ground) {
      ground(text, i, handler);
      continue;
    }
    const auto b = at(text, i);
    // A C1 control inside an escape or control sequence is handed over like a C0 one, and the
    // sequence goes on.
    if (b == 0xC2 && in_sequence()) {
      // C2 alone cannot tell a C1 control from text, so it is held until the next call brings the
      // second byte.
      if (i + 1 == n) {
        partial_[0] = text[i];
        partial_size_ = 1;
        return;
      }
      if (at(text, i + 1) >= 0x80 && at(text, i + 1) <= 0x9F) {
        handler.control(at(text, i + 1));
        i += 2;
        continue;
      }
    }
    // Outside an escape sequence's own bytes, a non-ASCII byte ends it and is read as text.
    if (b >= 0x80 && (state_ == State::Escape || state_ == State::EscapeIntermediate)) {
      // i stays put, so ground reads this same byte as the start of text.
      state_ = State::Ground;
      continue;
    }
    byte(b, handler);
    ++i;
  }
}

// Prints the longest run of whole printable characters in one call, then deals with the one item
// that stopped it: a control, a cut character or a malformed one. The run goes first to keep the
// order of the input, and i advances on each call, which feed's loop relies on.
void Parser::ground(std::string_view text, std::size_t& i, Handler& handler) {
  const std::size_t n = text.size(), start = i;
  while (i < n) {
    i = ascii_run_end(text, i);
    if (i >= n) break;
    const auto b = at(text, i);
    if (b < 0x20) break;
    const std::size_t len = sequence_length(b);
    if (len == 0 || i + len > n) break;
    bool whole = true;
    for (std::size_t k = 1; k < len; ++k) whole = whole && is_continuation(at(text, i + k));
    if (!whole || (b == 0xC2 && at(text, i + 1) <= 0x9F)) break;
    i += len;
  }
  if (i > start) handler.print(text.substr(start, i - start));
  if (i >= n) return;
  const auto b = at(text, i);
  if (b < 0x20) {
    ++i;
    if (b == ESC)
      enter_escape();
    else
      handler.control(b);
    return;
  }
  const std::size_t len = sequence_length(b);
  // Counts the lead byte and the continuation bytes that really follow it. For an invalid lead,
  // len is 0 and have stays 1.
  std::size_t have = 1;
  while (have < len && i + have < n && is_continuation(at(text, i + have))) ++have;
  // Other complete characters were taken by the run above, so a whole one here can only be C2 80
  // to C2 9F.
  if (len != 0 && have == len) {  // a C1 control in its UTF-8 form
    handler.control(at(text, i + 1));
    i += 2;
    return;
  }
  if (len != 0 && i + have == n) {  // cut by the end of this call
    for (std::size_t k = 0; k < have; ++k) partial_[k] = text[i + k];
    partial_size_ = have;
    i = n;
    return;
  }
  // One replacement stands for all the bytes of a broken character: E2 82 41 gives one U+FFFD, and
  // the 'A' is then read as text.
  handler.print(replacement);
  i += have;
}

// Also reached from inside another sequence, which is dropped without a call to the handler.
void Parser::enter_escape() {
  state_ = State::Escape;
  intermediate_count_ = 0;
}

void Parser::enter_csi() {
  state_ = State::CsiEntry;
  // One parameter of 0 exists from the start, so ESC [ m reports a single 0 and ESC [ ; 5 m
  // reports 0 and 5.
  csi_.count = 1;
  csi_.numbers[0] = 0;
  csi_.sub[0] = false;
  overflow_ = false;
  intermediate_count_ = 0;
}

void Parser::collect(std::uint8_t b) {
  // Intermediates past the limit are dropped while the sequence goes on. Private markers share
  // this buffer, so ESC [ ? 25 h reports "?" here.
  if (intermediate_count_ < max_intermediates) intermediates_[intermediate_count_++] = static_cast<char>(b);
}

void Parser::param(std::uint8_t b) {
  if (b == ';' || b == ':') {
    if (csi_.count == max_csi_numbers) {
      // With the array full, later separators and digits are ignored; otherwise those digits would
      // be appended to the last stored number.
      overflow_ = true;
      return;
    }
    csi_.numbers[csi_.count] = 0;
    // Marks a number that a colon introduced: 38:2;1 gives 38, 2 and 1 with only the 2 marked.
    csi_.sub[csi_.count] = b == ':';
    ++csi_.count;
    return;
  }
  if (overflow_) return;
  auto& v = csi_.numbers[csi_.count - 1];
  // Computed in 32 bits, so a 16-bit value times ten cannot wrap before it is capped.
  const std::uint32_t next = v * 10u + (b - '0');
  v = next > max_csi_value ? max_csi_value : static_cast<std::uint16_t>(next);
}

void Parser::dispatch_csi(char final, Handler& handler) {
  csi_.intermediates = std::string_view(intermediates_.data(), intermediate_count_);
  csi_.final = final;
  state_ = State::Ground;
  handler.csi(csi_);
}

// Goes by the current state, so it must run before the state changes. In states other than Osc and
// Dcs it reports nothing.
void Parser::end_string(Handler& handler) {
  if (state_ == State::Osc) handler.osc(string_);
  if (state_ == State::Dcs) handler.dcs(string_);
  string_.clear();
}

void Parser::byte(std::uint8_t b, Handler& handler) {
  // Cancels whatever is under way; a string collected so far is discarded, not reported.
  if (b == CAN || b == SUB) {
    string_.clear();
    state_ = State::Ground;
    return;
  }
  if (b == ESC) {
    end_string(handler);
    enter_escape();
    return;
  }
  const bool c0 = b < 0x20;
  switch (state_) {
    case State::Ground: break;
    case State::Escape:
      // Controls act immediately without ending the sequence: a line feed within ESC [ 31 m is
      // reported first, then the complete sequence.
      if (c0) {
        handler.control(b);
      } else if (b <= 0x2F) {
        collect(b);
        state_ = State::EscapeIntermediate;
      } else if (b == '[') {
        enter_csi();
      } else if (b == ']') {
        string_.clear();
        state_ = State::Osc;
      } else if (b == 'P') {
        string_.clear();
        state_ = State::Dcs;
      } else if (b == 'X' || b == '^' || b == '_') {
        // Nothing from these strings is kept; only ESC, CAN or SUB leads out of them.
        state_ = State::Ignored;
      } else if (b < 0x7F) {
        state_ = State::Ground;
        handler.esc({}, static_cast<char>(b));
      }
      break;
    case State::EscapeIntermediate:
      if (c0) {
        handler.control(b);
      } else if (b <= 0x2F) {
        collect(b);
      } else if (b < 0x7F) {
        state_ = State::Ground;
        handler.esc(std::string_view(intermediates_.data(), intermediate_count_), static_cast<char>(b));
      }
      break;
    case State::CsiEntry:
    case State::CsiParam:
      if (c0) {
        handler.control(b);
      } else if ((b >= '0' && b <= '9') || b == ':' || b == ';') {
        param(b);
        state_ = State::CsiParam;
      } else if (b >= 0x3C && b <= 0x3F) {
        // A private marker may only lead the parameters.
        if (state_ == State::CsiEntry) {
          collect(b);
          state_ = State::CsiParam;
        } else {
          // ESC [ 1 ? h ends up here, since the digit has already moved the state on to CsiParam.
          state_ = State::CsiIgnore;
        }
      } else if (b >= 0x20 && b <= 0x2F) {
        collect(b);
        state_ = State::CsiIntermediate;
      } else if (b >= 0x40 && b <= 0x7E) {
        dispatch_csi(static_cast<char>(b), handler);
      } else if (b >= 0x80) {
        state_ = State::CsiIgnore;
      }
      break;
    case State::CsiIntermediate:
      if (c0) {
        handler.control(b);
      } else if (b >= 0x20 && b <= 0x2F) {
        collect(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        dispatch_csi(static_cast<char>(b), handler);
      } else if (b != 0x7F) {
        // A parameter byte after an intermediate is out of order, so it voids the sequence.
        state_ = State::CsiIgnore;
      }
      break;
    case State::CsiIgnore:
      // The rest is swallowed up to the final byte, without a csi call, so that it does not show
      // up as text.
      if (c0)
        handler.control(b);
      else if (b >= 0x40 && b <= 0x7E)
        state_ = State::Ground;
      break;
    case State::Osc:
      if (b == BEL) {
        end_string(handler);
        state_ = State::Ground;
      } else if (string_.size() < max_string_bytes) {
        // Bytes over the limit are dropped but the state remains, so a long string is reported
        // truncated and its tail is not printed.
        string_.push_back(static_cast<char>(b));
      }
      break;
    case State::Dcs:
      // BEL is ordinary data here, unlike in an OSC string.
      if (string_.size() < max_string_bytes) string_.push_back(static_cast<char>(b));
      break;
    case State::Ignored: break;
  }
}

}  // namespace ansi
