// Db, SharedDb, DatabaseOpen and the handle methods exec, query, one and close (also as the
// global DatabaseExec, DatabaseQuery and DatabaseClose): scripts' own SQLite data.

#include "base/utf8.hpp"
#include "script/api.hpp"

namespace script {

namespace {

// upvalue 2 of Db and SharedDb: the run's handle metatable.
int open_handle(lua_State* L, bool shared) {
  current(L);
  std::size_t n = 0;
  const char* name = luaL_checklstring(L, 1, &n);
  // A handle is just a table with a name and a flag. No database is touched until one of its
  // methods passes both to the store.
  lua_createtable(L, 0, 2);
  lua_pushlstring(L, name, n);
  lua_setfield(L, -2, "name");
  lua_pushboolean(L, shared);
  lua_setfield(L, -2, "shared");
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setmetatable(L, -2);
  return 1;
}

int l_db(lua_State* L) { return open_handle(L, false); }
int l_shared_db(lua_State* L) { return open_handle(L, true); }

struct Handle {
  std::string_view name;
  bool shared;
};

// Reads the handle afresh on each call, since a script can change its fields. Pushes one value,
// the name, and leaves it there. A numeric name is accepted: lua_tolstring converts the stack
// copy, so 5 becomes "5" while the table's field stays a number.
Handle handle_of(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "name");
  int kind = lua_type(L, -1);
  if (kind != LUA_TSTRING && kind != LUA_TNUMBER) {
    luaL_error(L, "a database handle's name must be a string, not %s", lua_typename(L, kind));
  }
  std::size_t n = 0;
  // Left on the stack, so the string outlives the call even if the handle changes.
  const char* name = lua_tolstring(L, -1, &n);
  // A missing flag reads as nil and so counts as not shared.
  lua_getfield(L, 1, "shared");
  bool shared = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return {std::string_view(name, n), shared};
}

// Only for kinds that read_call refuses. Unlike lua_typename, it tells light userdata from full
// userdata.
const char* type_word(int kind) {
  switch (kind) {
    case LUA_TLIGHTUSERDATA: return "lightuserdata";
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION: return "function";
    case LUA_TTHREAD: return "thread";
    case LUA_TUSERDATA: return "userdata";
    default: return "other";
  }
}

// Arguments: handle, sql, params. Reads them into run.params, leaving their strings on the stack.
struct Call {
  // Both this name and sql are views of Lua strings, valid only while those stay on the stack.
  Handle handle;
  std::string_view sql;
};

Call read_call(lua_State* L, Run& run) {
  luaL_checktype(L, 1, LUA_TTABLE);
  std::string_view sql = arg_text(L, 2);
  if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
  // Gives slot 3 a value even when params is missing. Otherwise the name that handle_of pushes
  // would land there and be taken for the third argument.
  lua_settop(L, 3);
  Handle handle = handle_of(L);
  // An earlier call that raised halfway through its parameters may have left some behind.
  run.params.clear();
  if (lua_istable(L, 3)) {
    // One more than the limit is enough for the store to refuse the count.
    for (lua_Integer i = 1; i <= static_cast<lua_Integer>(db::max_params) + 1; ++i) {
      int kind = lua_rawgeti(L, 3, i);
      // The first nil ends the list, so {1, nil, 3} passes one parameter.
      if (kind == LUA_TNIL) {
        lua_pop(L, 1);
        break;
      }
      db::Param p;
      switch (kind) {
        case LUA_TNUMBER:
          // Keeps Lua's number subtypes apart: 3 is passed as an integer, 3.0 as a double.
          if (lua_isinteger(L, -1)) p = static_cast<std::int64_t>(lua_tointeger(L, -1));
          else p = static_cast<double>(lua_tonumber(L, -1));
          break;
        // SQLite has no boolean type, so true and false go in as 1 and 0.
        case LUA_TBOOLEAN: p = std::int64_t{lua_toboolean(L, -1) ? 1 : 0}; break;
        case LUA_TSTRING: {
          std::size_t n = 0;
          const char* text = lua_tolstring(L, -1, &n);
          if (!base::utf8::valid(std::string_view(text, n))) {
            luaL_error(L, "a database parameter must be valid UTF-8 text");
          }
          p = std::string_view(text, n);
          break;
        }
        default:
          luaL_error(L, "a database parameter must be a string, number, boolean or nil, not %s", type_word(kind));
      }
      lua_pop(L, 1);  // the table keeps the string alive
      if (!guarded(run, [&] { run.params.push_back(p); })) raise(L, run);
    }
  }
  return {handle, sql};
}

db::Guard guard_of(Run& run) {
  db::Guard guard;
  guard.budget = &run.host.budget;
  std::size_t spent = run.host.spent();
  // The sizes are unsigned: once spent passes the limit, a plain subtraction would wrap to a huge
  // allowance instead of 0.
  guard.max_bytes = spent < memory_limit ? memory_limit - spent : 0;
  return guard;
}

// Leaves one new table on the stack, keyed by column name.
void push_row(lua_State* L, const db::Row& row) {
  lua_createtable(L, 0, static_cast<int>(row.size()));
  for (const auto& [name, value] : row) {
    lua_pushlstring(L, name.data(), name.size());
    if (auto* n = std::get_if<std::int64_t>(&value)) {
      lua_pushinteger(L, *n);
    } else if (auto* r = std::get_if<double>(&value)) {
      lua_pushnumber(L, *r);
    } else if (auto* t = std::get_if<std::string>(&value)) {
      lua_pushlstring(L, t->data(), t->size());
    } else {
      // Storing nil adds no key: the column reads as nil, but pairs() skips it.
      lua_pushnil(L);
    }
    lua_rawset(L, -3);
  }
}

enum class Want { count, rows, first };

// Shared body of exec, query and one: arguments go into run.params, the store's answer into run,
// and from there to Lua. Since run owns the rows, a Lua error while pushing them cannot skip a
// local's destructor.
int run_statement(lua_State* L, Want want) {
  Run& run = current(L);
  Call call = read_call(L, run);
  if (!guarded(run, [&] {
        run.failure.clear();
        run.rows.clear();
        // Made after the arguments are read, so the byte allowance reflects what the run has spent
        // by now.
        db::Guard guard = guard_of(run);
        if (want == Want::count) {
          auto n = run.context.store.exec(call.handle.name, call.handle.shared, call.sql, run.params, guard);
          if (!n) {
            run.failure = n.error();
            return;
          }
          run.count = *n;
        } else {
          // The store is asked the same for rows and first, so one receives the whole result and
          // then uses only its front row.
          auto rows = run.context.store.query(call.handle.name, call.handle.shared, call.sql, run.params, guard);
          if (!rows) {
            run.failure = rows.error();
            return;
          }
          run.rows = std::move(*rows);
        }
        // Reached only when the statement succeeded. If injected holds 2 entries and the warning
        // adds one, notice_at becomes 2, the index of the notice.
        if (run.context.output_shown && !run.notice_at) {
          std::size_t at = run.out.injected.size();
          warn_once(run.context.store, run.out);
          if (run.out.injected.size() > at) run.notice_at = at;
        }
      }) || !run.failure.empty()) {
    // Cleared on this path as well as on success, so no view of a Lua string stays in run.params
    // after the call.
    run.params.clear();
    return raise(L, run);
  }
  run.params.clear();
  switch (want) {
    case Want::count: lua_pushinteger(L, static_cast<lua_Integer>(run.count)); return 1;
    case Want::first:
      // No match gives nil, which a script can tell from a row whose columns are all NULL, an
      // empty table.
      if (run.rows.empty()) {
        lua_pushnil(L);
      } else {
        push_row(L, run.rows.front());
      }
      break;
    case Want::rows: {
      lua_createtable(L, static_cast<int>(run.rows.size()), 0);
      lua_Integer at = 0;
      for (const auto& row : run.rows) {
        push_row(L, row);
        // Incremented first, so the first row lands at index 1, as Lua lists expect.
        lua_rawseti(L, -2, ++at);
      }
      break;
    }
  }
  // Only now are the rows copied into Lua. If pushing raised before this point, the next
  // statement's clear drops them.
  run.rows.clear();
  return 1;
}

int l_exec(lua_State* L) { return run_statement(L, Want::count); }
int l_query(lua_State* L) { return run_statement(L, Want::rows); }
int l_one(lua_State* L) { return run_statement(L, Want::first); }

// Leaves the handle table unchanged, so a later statement through it still passes the same name to
// the store.
int l_close(lua_State* L) {
  Run& run = current(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  Handle handle = handle_of(L);
  if (!guarded(run, [&] {
        // The test below reads failure even when the close succeeds, so an old text would make a
        // good call raise.
        run.failure.clear();
        auto closed = run.context.store.close(handle.name, handle.shared);
        if (!closed) run.failure = closed.error();
      }) || !run.failure.empty()) {
    return raise(L, run);
  }
  return 0;
}

}  // namespace

void add_db_api(lua_State* L, int globals, Run& run) {
  // The metatable of this run's handles: its methods carry the run's number like the globals.
  lua_createtable(L, 0, 1);
  int meta = lua_gettop(L);
  // The key goes under the methods table and waits there while the functions are added by index;
  // the rawset below takes both.
  push_name(L, Name::index);
  lua_createtable(L, 0, 4);
  int methods = lua_gettop(L);
  add_function(L, methods, Name::exec, &l_exec, run);
  add_function(L, methods, Name::query, &l_query, run);
  add_function(L, methods, Name::one, &l_one, run);
  add_function(L, methods, Name::close, &l_close, run);
  lua_rawset(L, meta);
  // Without the storage capability no global is added, so the script gets neither handles nor
  // their methods.
  if (run.caps.storage) {
    // This copy becomes upvalue 2 of Db, where open_handle looks for it.
    lua_pushvalue(L, meta);
    add_function(L, globals, Name::db, &l_db, run, 1);
    // Puts the closure just stored as Db under a second name: the rawget swaps the pushed Db key
    // for its value, leaving the new key and the function for the rawset.
    push_name(L, Name::database_open);
    push_name(L, Name::db);
    lua_rawget(L, globals);
    lua_rawset(L, globals);
    lua_pushvalue(L, meta);
    add_function(L, globals, Name::shared_db, &l_shared_db, run, 1);
    add_function(L, globals, Name::database_exec, &l_exec, run);
    add_function(L, globals, Name::database_query, &l_query, run);
    add_function(L, globals, Name::database_close, &l_close, run);
  }
  lua_pop(L, 1);
}

}  // namespace script
