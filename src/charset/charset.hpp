#pragma once
// The character sets a game may speak: which ones, how a label names one, and the WHATWG
// decoders and encoders that convert them to and from UTF-8.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace charset {

// In the order the page lists them.
enum class Encoding : std::uint8_t {
  Utf8,
  Windows1252,
  Iso8859_15,
  Windows1250,
  Iso8859_2,
  Windows1251,
  Koi8R,
  Windows1253,
  Windows1254,
  Gb18030,
  Gbk,
  Big5,
  EucKr,
  ShiftJis,
  EucJp,
};

inline constexpr std::array<Encoding, 15> all_encodings = {
    Encoding::Utf8,        Encoding::Windows1252, Encoding::Iso8859_15, Encoding::Windows1250,
    Encoding::Iso8859_2,   Encoding::Windows1251, Encoding::Koi8R,      Encoding::Windows1253,
    Encoding::Windows1254, Encoding::Gb18030,     Encoding::Gbk,        Encoding::Big5,
    Encoding::EucKr,       Encoding::ShiftJis,    Encoding::EucJp,
};

// The canonical WHATWG name, such as "windows-1252".
std::string_view name(Encoding encoding);

// A WHATWG label of one of the supported encodings, in any ASCII case and with white space around
// it; the ASCII labels are refused, since the standard maps them to windows-1252.
std::optional<Encoding> resolve(std::string_view label);

// A world's encoding setting. An unknown setting reads as UTF-8; `unknown` then holds what the
// warning shows of it (its first 32 characters that are not control characters).
struct ProfileEncoding {
  Encoding encoding = Encoding::Utf8;
  std::optional<std::string> unknown;
};
ProfileEncoding read_profile(const std::optional<std::string>& setting);
Encoding of_profile(const std::optional<std::string>& setting);
inline constexpr std::string_view unknown_encoding_warning = "unknown encoding, reading as UTF-8";

// A streaming decoder to UTF-8: a sequence cut at the end of one call is completed by the next,
// malformed input becomes U+FFFD, and a UTF-8 byte-order mark at the very start is dropped.
class Decoder {
 public:
  explicit Decoder(Encoding encoding) : encoding_(encoding) {}
  Encoding encoding() const { return encoding_; }

  // Appends the text to `out`; returns true when this call met malformed input.
  bool decode(std::string_view bytes, std::string& out);

 private:
  // Handles one byte, with `bytes` re-queued by the standard's "prepend" steps.
  void step(std::uint8_t byte, std::string& out);
  void step_utf8(std::uint8_t byte, std::string& out);
  void error(std::string& out);

  Encoding encoding_;
  bool malformed_ = false;
  bool bom_checked_ = false;
  // UTF-8: code point so far, bytes seen and needed, bounds of the next byte.
  std::uint32_t code_point_ = 0;
  std::uint8_t seen_ = 0, needed_ = 0, lower_ = 0x80, upper_ = 0xBF;
  // The multi-byte encodings: lead bytes held from earlier input.
  std::uint8_t first_ = 0, second_ = 0, third_ = 0;
  bool jis0212_ = false;
};

// Encodes UTF-8 text (malformed bytes read as U+FFFD) and appends the bytes to `out`. Returns the
// first character the encoding cannot hold, with `out` then left unchanged.
std::optional<char32_t> encode(std::string_view text, Encoding encoding, std::string& out);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Text helpers for UTF-8 from outside: malformed sequences read as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i);
bool is_white_space(char32_t c);  // Unicode White_Space
bool is_control(char32_t c);      // C0, DEL and C1
// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace charset
