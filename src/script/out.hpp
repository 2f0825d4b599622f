#pragma once
// What one script run asked the client to do, before and after its texts became display lines.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/line.hpp"
#include "seam/scripts.hpp"

namespace script {

inline constexpr std::size_t max_pane_lines = 1000;
inline constexpr std::size_t max_emits = 64;

// An Echo (no colour, not dimmed) or a Note (a palette colour, or dimmed without one).
struct Injected {
  std::string text;
  bool note = false;
  std::optional<std::uint8_t> colour;
  friend bool operator==(const Injected&, const Injected&) = default;
};

struct ScriptOut {
  std::vector<std::string> to_send;
  std::vector<Injected> injected;
  std::vector<std::pair<std::string, std::string>> pane_lines;
  std::vector<std::string> panel_messages;
  std::vector<net::Emit> emits;
  bool gagged = false;

  // Texts become display lines; the loop applies the result.
  net::ResolvedOut resolve() &&;
};

// One span in the default colours; dimmed for the client's own notes.
model::Line plain_line(std::string text, bool dimmed);
// A palette colour when given, else a dimmed plain line.
model::Line note_colored(std::string text, std::optional<std::uint8_t> colour);

}  // namespace script
