#pragma once
// JSON text to Lua values and back, for messages, GMCP data, emits and panel messages. Both ways
// read tables raw (no metamethod runs), refuse nesting past 127 levels and watch the run's
// deadline; Lua to JSON stops past its size limit, so shared subtables cannot multiply it.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct lua_State;

namespace script {

inline constexpr int max_json_depth = 127;
inline constexpr std::size_t max_json_bytes = 65536;

// Pushes the value of the JSON text and returns true; pushes nothing and returns false when the
// text is not one JSON value. Raises only Lua's memory error or the time limit.
bool push_json(lua_State* L, std::string_view text);

// The same grammar without a state.
bool valid_json(std::string_view text);

// JSON null: a light userdata whose address is zero, so members set to null stay present.
void push_null(lua_State* L);

struct JsonError {
  enum class Kind { unconvertible, too_large, time } kind = Kind::unconvertible;
  std::string reason;
};

// The compact JSON text of the value at idx (object members in byte order of their keys), or
// why it has none. Calls only parts of the Lua API that cannot raise.
base::Result<std::string, JsonError> to_json(lua_State* L, int idx, std::size_t limit = max_json_bytes);

}  // namespace script
