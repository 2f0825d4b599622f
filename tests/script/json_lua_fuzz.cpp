// JSON to Lua to JSON: any text the reader accepts converts back to JSON the reader accepts, and
// a second round trip gives the same text.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/host.hpp"
#include "script/json_lua.hpp"
#include "script/state.hpp"

namespace {

struct Round {
  std::string_view text;
  std::string out;
  bool ok = false;
};

int round_trip(lua_State* L) {
  auto* r = static_cast<Round*>(lua_touserdata(L, 1));
  if (!script::push_json(L, r->text)) return 0;
  auto json = script::to_json(L, -1, SIZE_MAX);
  if (json) {
    r->out = *json;
    r->ok = true;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto state = script::new_lua(script::RunLimits{std::chrono::milliseconds(5)});
  if (!state) return 0;
  lua_State* L = state->lua();
  state->host().budget = base::WorkBudget(std::chrono::seconds(10));
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool valid = script::valid_json(text);
  Round first{text};
  lua_pushcfunction(L, &round_trip);
  lua_pushlightuserdata(L, &first);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lua_settop(L, 0);
    return 0;  // the memory limit
  }
  if (first.ok != valid) __builtin_trap();
  if (!first.ok) return 0;
  if (!script::valid_json(first.out)) __builtin_trap();
  Round second{first.out};
  lua_pushcfunction(L, &round_trip);
  lua_pushlightuserdata(L, &second);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lua_settop(L, 0);
    return 0;
  }
  if (!second.ok || second.out != first.out) __builtin_trap();
  return 0;
}
