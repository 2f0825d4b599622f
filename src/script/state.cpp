#include "script/state.hpp"

#include <cstdlib>

#include "script/host.hpp"
#include "script/names.hpp"

namespace script {

namespace {

// Growing by this much costs far more than a look at the clock. A VM instruction that builds a
// large string (a concatenation, a stock string function) meets no hook of its own: past the
// deadline the next instruction raises instead.
constexpr std::size_t costly_allocation = 64 * 1024;

// Lua relies on a shrink never failing: when the C library cannot move a block to a smaller
// one, the old block is kept and serves.
void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* host = static_cast<Host*>(ud);
  std::size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    host->used -= old;
    return nullptr;
  }
  if (nsize <= old) {
    void* smaller = std::realloc(ptr, nsize);
    host->used -= old - nsize;
    return smaller ? smaller : ptr;
  }
  if (host->fail_in != 0 && --host->fail_in == 0) {
    host->squeezed = true;
    return nullptr;
  }
  if (!host->fits(nsize - old)) return nullptr;
  if (nsize - old >= costly_allocation && host->run && host->past_deadline()) arm_time_limit(host->L);
  void* grown = std::realloc(ptr, nsize);
  if (!grown) return nullptr;
  host->used += nsize - old;
  host->grown += nsize - old;
  return grown;
}

const char* const removed_globals[] = {"io",       "os",      "package", "coroutine", "utf8",
                                       "debug",    "load",    "loadstring", "dofile", "loadfile",
                                       "require",  "collectgarbage", "newproxy"};

int set_up(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  lua_settop(L, 0);

  lua_pushglobaltable(L);
  for (const char* name : removed_globals) {
    lua_pushnil(L);
    lua_setfield(L, 1, name);
  }
  lua_getfield(L, 1, LUA_STRLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  lua_pop(L, 1);

  // Scripts share the one string metatable: they may use it, never see or replace it.
  lua_pushliteral(L, "");
  if (lua_getmetatable(L, -1)) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  // Tables that came from JSON arrays, so an empty one goes back as [] rather than {}.
  new_weak_registry_table(L, "k", &arrays_key);

  install_sandbox(L);
  Chunks::install(L);
  install_names(L);
  return 0;
}

int store_messages(lua_State* L) {
  const auto& messages = *static_cast<const std::map<std::string, std::string>*>(lua_touserdata(L, 1));
  lua_createtable(L, 0, static_cast<int>(messages.size()));
  for (const auto& [key, text] : messages) {
    lua_pushlstring(L, key.data(), key.size());
    lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, messages_key);
  return 0;
}

// A failed protected call's message, then the stack emptied.
std::string take_error(lua_State* L) {
  std::size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  std::string error = text ? std::string(text, size) : "unknown error";
  lua_settop(L, 0);
  return error;
}

}  // namespace

State::State(std::unique_ptr<Host> host) : host_(std::move(host)) {}
State::State(State&&) noexcept = default;
State& State::operator=(State&& other) noexcept {
  if (this != &other) {
    if (host_ && host_->L) lua_close(host_->L);
    host_ = std::move(other.host_);
  }
  return *this;
}
State::~State() {
  if (host_ && host_->L) lua_close(host_->L);
}

lua_State* State::lua() const { return host_->L; }
std::size_t State::used() const { return host_->used; }
void State::fail_allocation(std::uint64_t n) { host_->fail_in = n; }

base::Result<State> new_lua(RunLimits limits) {
  auto host = std::make_unique<Host>();
  host->limits = limits;
  lua_State* L = lua_newstate(&allocate, host.get());
  if (!L) return base::err("could not create a Lua state: not enough memory");
  host->L = L;
  *static_cast<Host**>(lua_getextraspace(L)) = host.get();
  State state(std::move(host));
  lua_pushcfunction(L, &set_up);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) return base::err("could not set up a Lua state: " + take_error(L));
  return state;
}

base::Status set_messages(State& state, const std::map<std::string, std::string>& messages) {
  lua_State* L = state.lua();
  lua_pushcfunction(L, &store_messages);
  lua_pushlightuserdata(L, const_cast<std::map<std::string, std::string>*>(&messages));
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) return base::err(take_error(L));
  return {};
}

}  // namespace script
