#include "script/names.hpp"

namespace script {

namespace {

// Registry key of the names array: light userdata of this address, which scripts cannot name.
const char names_key = 0;

}  // namespace

void install_names(lua_State* L) {
  lua_createtable(L, static_cast<int>(name_texts.size()) - 1, 0);
  for (std::size_t i = 1; i < name_texts.size(); ++i) {
    lua_pushstring(L, name_texts[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));
  }
  lua_rawsetp(L, LUA_REGISTRYINDEX, &names_key);
}

void push_names(lua_State* L) { lua_rawgetp(L, LUA_REGISTRYINDEX, &names_key); }

}  // namespace script
