#pragma once
// Raw server bytes through the chunk handling a session uses (prompt marks on, no rules), printed:
// each finished line as JSON, then the pending line if any, then the bytes the client would send
// as hex. The developers' window into the pipeline, and the source of golden tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::size_t replay_default_chunk = 8192;

struct Replayed {
  std::string out;  // the printout
  std::string log;  // what would be logged, one event a line
};

// `label` sets the encoding as the page's live change does; none reads UTF-8.
Replayed replay(std::string_view input, std::size_t chunk, const std::optional<std::string>& label);

}  // namespace net
