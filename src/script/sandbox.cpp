#include <cstring>

#include "script/host.hpp"

namespace script {

namespace {

// Finalizers run with hooks off, so a looping one would never meet the time limit. Weak keys make
// the collector's ephemeron pass revisit every entry once per link of a key chain, quadratic and
// inside the collector, where no hook fires either; weak values cost nothing of the kind.
bool refused_metatable(lua_State* L, int mt, const char** why) {
  lua_pushliteral(L, "__gc");
  bool finalizer = lua_rawget(L, mt) != LUA_TNIL;
  lua_pop(L, 1);
  if (finalizer) {
    *why = "finalizers are not available to scripts";
    return true;
  }
  lua_pushliteral(L, "__mode");
  bool weak_keys = lua_rawget(L, mt) == LUA_TSTRING && std::strchr(lua_tostring(L, -1), 'k');
  lua_pop(L, 1);
  if (weak_keys) *why = "weak keys are not available to scripts";
  return weak_keys;
}

// Lua reads `__mode` and the other metamethods at every use, so a metatable checked once could be
// given weak keys afterwards (`mt.__mode = 'k'`, or rawset). The table therefore carries a copy the
// script never reaches: `__metatable` makes getmetatable answer the script's own table. The copy is
// refreshed in place at every setmetatable with that metatable, so all its tables see the change.
void push_seal(lua_State* L, int mt) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &seals_key);
  int seals = lua_gettop(L);
  lua_pushvalue(L, mt);
  if (lua_rawget(L, seals) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, mt);
    lua_pushvalue(L, -2);
    lua_rawset(L, seals);
  }
  int seal = lua_gettop(L);
  // First, so that a copy cut short by the time limit or the budget never shows the seal itself.
  lua_pushliteral(L, "__metatable");
  bool own = lua_rawget(L, mt) != LUA_TNIL;
  if (!own) {
    lua_pop(L, 1);
    lua_pushvalue(L, mt);
  }
  lua_setfield(L, seal, "__metatable");
  // Only a seal standing for the script's table may be replaced; one copying a `__metatable` of the
  // script's protects its tables as that field would.
  lua_rawgetp(L, LUA_REGISTRYINDEX, &replaceable_key);
  lua_pushvalue(L, seal);
  if (own) lua_pushnil(L);
  else lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);

  unsigned steps = 0;
  auto pace = [&] {
    if (++steps % steps_between_deadline_checks == 0) check_deadline(L);
  };
  lua_pushnil(L);
  while (lua_next(L, seal)) {
    lua_pop(L, 1);
    pace();
    if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "__metatable") == 0) continue;
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, seal);
  }
  lua_pushnil(L);
  while (lua_next(L, mt)) {
    pace();
    if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__metatable") == 0) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, seal);
  }
  lua_replace(L, seals);
  lua_settop(L, seals);
}

bool replaceable(lua_State* L, int table) {
  if (!lua_getmetatable(L, table)) return true;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &replaceable_key);
  lua_insert(L, -2);
  bool ours = lua_rawget(L, -2) != LUA_TNIL;
  lua_pop(L, 2);
  if (ours) return true;
  bool guarded = luaL_getmetafield(L, table, "__metatable") != LUA_TNIL;
  if (guarded) lua_pop(L, 1);
  return !guarded;
}

int safe_setmetatable(lua_State* L) {
  int kind = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table");
  const char* why = nullptr;
  if (kind == LUA_TTABLE && refused_metatable(L, 2, &why)) return luaL_error(L, "%s", why);
  if (!replaceable(L, 1)) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  if (kind == LUA_TTABLE) push_seal(L, 2);
  else lua_pushnil(L);
  lua_setmetatable(L, 1);
  lua_settop(L, 1);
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
  // The seals of metatables, dropped once no table carries them; the key is the script's table,
  // which the seal names anyway. No weak keys: the script's values must not make an ephemeron chain.
  new_weak_registry_table(L, "v", &seals_key);
  // The seals that stand for a script's table: weak keys with plain values, which chain nothing.
  new_weak_registry_table(L, "k", &replaceable_key);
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
