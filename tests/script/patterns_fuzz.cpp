// The sandbox's find, match, gmatch and gsub against Lua's own on small inputs: the same results,
// or both fail.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/host.hpp"
#include "script/state.hpp"

namespace {

// Runs the four functions on (subject, pattern) and returns a transcript of their results.
std::string transcript(lua_State* L, std::string_view subject, std::string_view pattern) {
  static const char* const probe = R"(
    local s, p = ...
    local out = {}
    local function add(ok, ...)
      if not ok then out[#out + 1] = 'error' return end
      local n = select('#', ...)
      for i = 1, n do out[#out + 1] = tostring((select(i, ...))) end
      out[#out + 1] = '|'
    end
    add(pcall(string.find, s, p))
    add(pcall(string.find, s, p, 2))
    add(pcall(string.match, s, p))
    add(pcall(string.gsub, s, p, '<%0>'))
    add(pcall(string.gsub, s, p, function(...) return select('#', ...) end))
    add(pcall(function() local r = {} for a, b in s:gmatch(p) do r[#r + 1] = tostring(a) .. tostring(b) end
      return table.concat(r, ',') end))
    return table.concat(out, ' ')
  )";
  if (luaL_loadbufferx(L, probe, std::char_traits<char>::length(probe), "=probe", "t") != LUA_OK) return "load";
  lua_pushlstring(L, subject.data(), subject.size());
  lua_pushlstring(L, pattern.data(), pattern.size());
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_settop(L, 0);
    return "failed";
  }
  std::size_t n = 0;
  const char* text = lua_tolstring(L, -1, &n);
  std::string out(text ? text : "", n);
  lua_settop(L, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 48) return 0;
  static lua_State* stock = [] {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return L;
  }();
  static auto ours = script::new_lua(script::RunLimits{std::chrono::seconds(5)});
  if (!ours) return 0;
  std::size_t cut = data[0] % size;
  std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  cut = std::min(cut, all.size());
  std::string_view pattern = all.substr(0, cut), subject = all.substr(cut);
  lua_State* L = ours->lua();
  // Outside a run the budget is the last run's: give the probe room.
  ours->host().budget = base::WorkBudget(std::chrono::seconds(5));
  std::string a = transcript(stock, subject, pattern);
  std::string b = transcript(L, subject, pattern);
  if (a != b) {
    std::fprintf(stderr, "stock: %s\nours:  %s\n", a.c_str(), b.c_str());
    __builtin_trap();
  }
  return 0;
}
