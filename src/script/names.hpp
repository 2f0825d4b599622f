#pragma once
// Inside the script module only: the names a run installs, interned once per state in a registry
// array (in this order). A run pushes them by index instead of hashing C strings, and because the
// array holds them, their keys in the globals never die between runs.

#include <lua.hpp>

#include <array>

namespace script {

enum class Name : int {
  // The globals of a run, removed again when it ends.
  send = 1, echo, echo_to, note, gag, log, panel, emit, on, gmcp, matches, message, db, shared_db, database_open,
  database_exec, database_query, database_close, get_var, set_var, diag, mssp, t,
  // Fields of the run's tables.
  panel_on, panel_send, exec, query, one, close, index,
};

inline constexpr Name last_global = Name::t;

inline constexpr std::array<const char*, 31> name_texts = {
    nullptr,     "Send",          "Echo",         "EchoTo",        "Note",   "Gag",      "Log",
    "Panel",     "Emit",          "On",           "Gmcp",          "matches", "message", "Db",
    "SharedDb",  "DatabaseOpen",  "DatabaseExec", "DatabaseQuery", "DatabaseClose", "GetVar", "SetVar",
    "Diag",      "Mssp",          "T",            "on",            "send",   "exec",     "query",
    "one",       "close",         "__index",
};
static_assert(static_cast<int>(Name::index) + 1 == static_cast<int>(name_texts.size()));

// The stack index where run_body and clean_up keep the names array while they work.
inline constexpr int names_slot = 2;

// Creates the registry array; part of a state's set-up, so it may raise.
void install_names(lua_State* L);
// Pushes the names array (onto names_slot when the stack holds one value).
void push_names(lua_State* L);

inline void push_name(lua_State* L, Name name) { lua_rawgeti(L, names_slot, static_cast<lua_Integer>(name)); }

}  // namespace script
