#include <cstring>

#include "script/host.hpp"

namespace script {

namespace {

// Finalizers run with hooks off, so a looping one would never meet the time limit. Weak keys make
// the collector's ephemeron pass revisit every entry once per link of a key chain, quadratic and
// inside the collector, where no hook fires either; weak values cost nothing of the kind.
int safe_setmetatable(lua_State* L) {
  int kind = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table");
  if (kind == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "finalizers are not available to scripts");
    lua_pop(L, 1);
    lua_pushliteral(L, "__mode");
    if (lua_rawget(L, 2) == LUA_TSTRING && std::strchr(lua_tostring(L, -1), 'k')) {
      return luaL_error(L, "weak keys are not available to scripts");
    }
    lua_pop(L, 1);
  }
  if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// Lua runs a message handler at the point of the error, which for the time limit is inside the
// hook, where hooks are off: a looping handler would never end. Calling the handler after the
// protected call has returned keeps it under the limit.
int safe_xpcall(lua_State* L) {
  int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checkany(L, 1);
  // f, handler, args... becomes handler, f, args...: the handler waits below f's results.
  lua_pushvalue(L, 2);
  lua_remove(L, 2);
  lua_rotate(L, 1, 1);
  if (lua_pcall(L, n - 2, LUA_MULTRET, 0) == LUA_OK) {
    lua_pushboolean(L, 1);
    lua_replace(L, 1);
    return lua_gettop(L);
  }
  // handler, error
  lua_pcall(L, 1, 1, 0);
  lua_pushboolean(L, 0);
  lua_insert(L, 1);
  return 2;
}

}  // namespace

void install_pattern_functions(lua_State* L);
void install_library_loops(lua_State* L);

void install_sandbox(lua_State* L) {
  lua_pushglobaltable(L);
  lua_pushcfunction(L, &safe_setmetatable);
  lua_setfield(L, -2, "setmetatable");
  lua_pushcfunction(L, &safe_xpcall);
  lua_setfield(L, -2, "xpcall");
  lua_pop(L, 1);
  install_pattern_functions(L);
  install_library_loops(L);
}

}  // namespace script
