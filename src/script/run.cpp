#include "script/run.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "script/api.hpp"
#include "script/json_lua.hpp"

namespace script {

namespace {

// The hook looks at the clock this often; past the deadline it fires at every instruction, so a
// script that catches the error cannot run on between checks.
constexpr int hook_every = 2000;

constexpr const char* chunk_name = "@src/script:1009";

void time_hook(lua_State* L, lua_Debug*) {
  if (!host_of(L).past_deadline()) return;
  arm_time_limit(L);
  lua_pushstring(L, time_limit_text);
  lua_error(L);
}

// The run's message handler. It runs where the error was raised, possibly inside the hook where
// no further hook fires, so it must run no Lua code: no __tostring of an error object.
int traceback(lua_State* L) {
  const char* message = nullptr;
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    message = lua_tostring(L, 1);
  } else {
    message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, message, 1);
  return 1;
}

void push_matches(lua_State* L, const trigger::Matches* captures) {
  if (!captures) {
    lua_newtable(L);
    return;
  }
  // The whole match sits at index 0, outside the array part: sized so that no insert rehashes.
  std::size_t groups = captures->groups.size();
  lua_createtable(L, static_cast<int>(groups > 0 ? groups - 1 : 0),
                  static_cast<int>(captures->named.size() + (groups > 0 ? 1 : 0)));
  lua_Integer at = 0;
  for (const auto& group : captures->groups) {
    lua_pushlstring(L, group.data(), group.size());
    lua_rawseti(L, -2, at++);
  }
  for (const auto& [name, text] : captures->named) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
  }
}

void push_message(lua_State* L, const Run& run) {
  if (!run.message) {
    lua_pushnil(L);
  } else if (!push_json(L, *run.message)) {
    luaL_error(L, "the message is not JSON");
  }
}

// The code's function, from the cache or compiled now (and then kept when it may be). A syntax
// error is raised from here, where a compile has always raised it, so its text stays the same.
void push_chunk(lua_State* L, Run& run) {
  Host& host = run.host;
  if (host.chunks.push(L, run.code)) return;
  // Everything the compiler allocated, its own garbage included: never less than the function
  // holds, even when a collection frees older garbage meanwhile.
  std::size_t before = host.grown;
  if (luaL_loadbufferx(L, run.code.data(), run.code.size(), chunk_name, "t") != LUA_OK) lua_error(L);
  if (host.fits(Chunks::text_cost(run.code))) host.chunks.keep(L, run.code, host.grown - before);
}

int run_body(lua_State* L) {
  Run& run = *static_cast<Run*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_pushglobaltable(L);
  push_names(L);
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  if (run.message) {
    push_name(L, Name::message);
    push_message(L, run);
    lua_rawset(L, 1);
  }
  add_output_api(L, 1, run);
  add_data_api(L, 1, run);
  add_db_api(L, 1, run);
  push_name(L, Name::matches);
  push_matches(L, run.captures);
  lua_rawset(L, 1);

  if (std::holds_alternative<CodeJob>(run.job)) {
    push_chunk(L, run);
    lua_call(L, 0, 0);
    return 0;
  }
  if (const auto* input = std::get_if<InputJob>(&run.job)) {
    lua_getfield(L, LUA_REGISTRYINDEX, input_handlers_key);
    luaL_checktype(L, -1, LUA_TTABLE);
    lua_pushlstring(L, input->input.data(), input->input.size());
    lua_gettable(L, -2);
  } else {
    lua_getfield(L, LUA_REGISTRYINDEX, panel_handler_key);
  }
  luaL_checktype(L, -1, LUA_TFUNCTION);
  push_message(L, run);
  lua_call(L, 1, 0);
  return 0;
}

int clean_up(lua_State* L) {
  // After the budget refused something, compiled code must not be what keeps the next run short.
  if (host_of(L).squeezed) host_of(L).chunks.clear(L);
  lua_pushglobaltable(L);
  push_names(L);
  for (int name = 1; name <= static_cast<int>(last_global); ++name) {
    push_name(L, static_cast<Name>(name));
    lua_pushnil(L);
    lua_rawset(L, 1);
  }
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  return 0;
}

// What a handler job would call: 1 when the entry is a function, 0 when there is none.
int find_handler(lua_State* L) {
  const auto* input = static_cast<const std::string_view*>(lua_touserdata(L, 1));
  if (!input) {
    lua_getfield(L, LUA_REGISTRYINDEX, panel_handler_key);
  } else {
    if (lua_getfield(L, LUA_REGISTRYINDEX, input_handlers_key) != LUA_TTABLE) {
      lua_pushboolean(L, 0);
      return 1;
    }
    lua_pushlstring(L, input->data(), input->size());
    lua_gettable(L, -2);
  }
  lua_pushboolean(L, lua_type(L, -1) == LUA_TFUNCTION);
  return 1;
}

std::string pop_error(lua_State* L) {
  std::size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  std::string error = text ? base::utf8::lossy(std::string_view(text, size)) : "unknown error";
  lua_settop(L, 0);
  return error;
}

base::Result<bool> has_handler(State& state, const std::string_view* input) {
  lua_State* L = state.lua();
  lua_settop(L, 0);
  lua_pushcfunction(L, &find_handler);
  lua_pushlightuserdata(L, const_cast<std::string_view*>(input));
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) return base::err(pop_error(L));
  bool found = lua_toboolean(L, -1);
  lua_settop(L, 0);
  return found;
}

}  // namespace

void arm_time_limit(lua_State* L) {
  Host& host = host_of(L);
  if (host.timed_out || !host.run) return;
  host.timed_out = true;
  lua_sethook(L, &time_hook, LUA_MASKCOUNT, 1);
}

base::Result<ScriptOut> run_inner(State& state, const Context& context, std::string_view code,
                                  const trigger::Matches* captures, Caps caps,
                                  std::optional<std::string_view> message, Job job) {
  if (code.size() > max_code_bytes) {
    return base::err(fmt::format("script is too large ({} bytes, limit {})", code.size(), max_code_bytes));
  }
  Host& host = state.host();
  lua_State* L = host.L;
  Run run(host, context, caps, ++host.run_number, code, captures, message, job);
  host.budget = base::WorkBudget(host.limits.time, host.limits.time * wall_factor);
  host.outside = 0;
  host.squeezed = false;
  host.timed_out = false;
  host.run = &run;
  lua_settop(L, 0);
  // What an earlier run left for the collector could fill the budget, and Lua's string buffers
  // allocate without the emergency collection its other allocations get.
  if (host.used > memory_limit / 2) lua_gc(L, LUA_GCCOLLECT);
  lua_sethook(L, &time_hook, LUA_MASKCOUNT, hook_every);
  lua_pushcfunction(L, &traceback);
  lua_pushcfunction(L, &run_body);
  lua_pushlightuserdata(L, &run);
  std::optional<std::string> error;
  if (lua_pcall(L, 1, 0, 1) != LUA_OK) error = pop_error(L);
  lua_settop(L, 0);
  // A script that caught the error (`return pcall(...)` meets no further hook) still overran.
  if (!error && host.timed_out) error = time_limit_text;

  host.run = nullptr;
  lua_sethook(L, nullptr, 0, 0);
  lua_pushcfunction(L, &clean_up);
  lua_pcall(L, 0, 0, 0);
  lua_settop(L, 0);
  host.outside = 0;
  host.timed_out = false;

  if (run.notice_at && (error || run.panic)) {
    context.store.restore_notice(std::move(run.out.injected[*run.notice_at].text));
  } else if (!error && !run.panic && context.output_shown && context.store.notice_due()) {
    try {
      warn_once(context.store, run.out);
    } catch (const std::bad_alloc&) {
    }
  }
  if (run.panic) std::rethrow_exception(run.panic);
  if (error) return base::err(std::move(*error));
  return std::move(run.out);
}

base::Result<ScriptOut> deliver_input(State& state, const Context& context, Caps caps, std::string_view input,
                                      std::string_view message) {
  auto found = has_handler(state, &input);
  if (!found) return base::err(found.take_error());
  if (!*found) return ScriptOut{};
  return run_inner(state, context, {}, nullptr, caps, message, InputJob{input});
}

base::Result<ScriptOut> deliver_panel(State& state, const Context& context, Caps caps, std::string_view message) {
  auto found = has_handler(state, nullptr);
  if (!found) return base::err(found.take_error());
  if (!*found) return ScriptOut{};
  return run_inner(state, context, {}, nullptr, caps, message, PanelJob{});
}

void warn_once(db::Store& store, ScriptOut& out) {
  if (auto notice = store.take_notice()) {
    try {
      out.injected.push_back(Injected{*notice, true, std::nullopt});
    } catch (...) {
      store.restore_notice(std::move(*notice));
      throw;
    }
  }
}

// The helpers of api.hpp.

Run& current(lua_State* L) {
  Host& host = host_of(L);
  lua_Integer number = lua_tointeger(L, lua_upvalueindex(1));
  if (!host.run || static_cast<std::uint64_t>(number) != host.run_number) {
    luaL_error(L, "this function belonged to a script run that has ended");
  }
  // A database call can take milliseconds in few instructions: the hook alone would let
  // thousands of them through before it looked at the clock.
  check_deadline(L);
  return *host.run;
}

int raise(lua_State* L, Run& run) {
  // A call the deadline cut short ends the run like the hook does.
  if (run.host.past_deadline()) arm_time_limit(L);
  lua_pushlstring(L, run.failure.data(), run.failure.size());
  return lua_error(L);
}

int raise_text(lua_State* L, const char* text) {
  lua_pushstring(L, text);
  return lua_error(L);
}

bool charge(Run& run, std::size_t bytes) {
  if (!run.host.fits(bytes)) return false;
  run.host.outside += bytes;
  return true;
}

void release_staged(Run& run) {
  run.host.outside -= std::min(run.host.outside, run.staged);
  run.staged = 0;
}

std::string_view arg_text(lua_State* L, int i) {
  std::size_t size = 0;
  const char* p = luaL_checklstring(L, i, &size);
  std::string_view text(p, size);
  if (!base::utf8::valid(text)) luaL_argerror(L, i, "text must be valid UTF-8");
  return text;
}

std::optional<std::string_view> opt_text(lua_State* L, int i) {
  if (lua_isnoneornil(L, i)) return std::nullopt;
  return arg_text(L, i);
}

void add_function(lua_State* L, int into, Name name, lua_CFunction fn, Run& run, int extra_upvalues) {
  push_name(L, name);
  if (extra_upvalues > 0) lua_insert(L, -1 - extra_upvalues);
  lua_pushinteger(L, static_cast<lua_Integer>(run.number));
  if (extra_upvalues > 0) lua_insert(L, -1 - extra_upvalues);
  lua_pushcclosure(L, fn, 1 + extra_upvalues);
  lua_rawset(L, into);
}

}  // namespace script
