/*
 * Turns a command's text into the bytes of one telnet line, with one entry point that returns an
 * error text for the user and one that logs the failure and yields nothing.
 */
#include "seam/charset.hpp"

#include "telnet/telnet.hpp"

namespace net {

base::Result<std::string> encode_command(std::string_view command, Encoding encoding) {
  std::string bytes;
  if (auto missing = charset::encode(command, encoding, bytes)) {
    std::string shown;
    charset::append_utf8(shown, *missing);
    return base::err("This world reads " + std::string(charset::name(encoding)) + ", which has no \"" + shown +
                     "\". Nothing was sent.");
  }
  std::string out;
  out.reserve(bytes.size() + 2);
  // Escaping follows the encoding because it works on the final bytes: a character may encode to
  // 0xFF in a single-byte set.
  telnet::append_escaped(out, bytes);
  out += "\r\n";
  return out;
}

std::optional<std::string> encoded(std::string_view command, Encoding encoding, const LogSink& log) {
  auto bytes = encode_command(command, encoding);
  if (bytes) return std::move(bytes).value();
  // The error from encode_command is not logged, because it quotes a character of the command.
  if (log)
    log(LogNote{LogLevel::Warn,
                "brask::net",
                "a command could not be encoded for this world",
                {{"reason", "this world reads " + std::string(charset::name(encoding)) +
                                ", which cannot hold a character of the command"},
                 {"encoding", std::string(charset::name(encoding))}}});
  return std::nullopt;
}

}  // namespace net
