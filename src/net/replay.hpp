#pragma once
// Raw server bytes through the chunk handling and the line processing a session uses (prompt
// marks on, no Lua), printed: the notes of each chunk and each released line as JSON, each routed
// or panel event as its event JSON, each rule command as {"send": text} (delayed ones with their
// delay and bytes), what is still held released at the end, then the pending line if any, then
// the bytes the client would send (replies, GMCP frames, rule commands) as hex. The developers'
// window into the pipeline, and the source of golden tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "trigger/engine.hpp"

namespace net {

inline constexpr std::size_t replay_default_chunk = 8192;

struct Replayed {
  std::string out;        // the printout
  std::string log;        // what would be logged, one event a line
  std::size_t lines = 0;  // finished lines processed
};

// `label` sets the encoding as the page's live change does; none reads UTF-8.
Replayed replay(std::string_view input, std::size_t chunk, const std::optional<std::string>& label,
                const trigger::CompiledList& triggers = trigger::CompiledList());

}  // namespace net
