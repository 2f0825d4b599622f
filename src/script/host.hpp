#pragma once
// Inside the script module only: what a state carries beside the interpreter, reached from any
// C function through the state's extra space.

#include <lua.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/work_budget.hpp"
#include "script/chunks.hpp"
#include "script/state.hpp"

namespace script {

struct Run;

struct Host {
  lua_State* L = nullptr;
  RunLimits limits;
  std::size_t used = 0;
  // Every byte ever granted to the interpreter, frees not taken off: what a compile allocated.
  std::size_t grown = 0;
  // Bytes a run keeps outside the interpreter (queued texts, copies); they count against the
  // same budget, so a script cannot grow the process through the API instead of its heap.
  std::size_t outside = 0;
  std::uint64_t fail_in = 0;  // 0: no failure planned
  // The run in progress and its number; API closures carry the number of the run that made them.
  Run* run = nullptr;
  std::uint64_t run_number = 0;
  // The run's time: its processor time, and a bound on the wall clock.
  base::WorkBudget budget;
  // Compiled code kept between runs; its texts count against the budget with the rest.
  Chunks chunks;
  // Set when the budget refused something during a run: the cache then gives its bytes back.
  bool squeezed = false;
  // Set once the run met its deadline: it fails then, even when the script caught the error.
  bool timed_out = false;

  std::size_t spent() const { return used + outside + chunks.text_bytes(); }
  bool fits(std::size_t more) {
    if (spent() + more <= memory_limit) return true;
    squeezed = true;
    return false;
  }
  // Reads the kernel's tick clock, a few milliseconds late at most: cheap enough for every API call.
  bool past_deadline() { return budget.spent(); }
};

inline Host& host_of(lua_State* L) { return **static_cast<Host**>(lua_getextraspace(L)); }

// Registry keys that scripts cannot name: light userdata of these addresses.
inline const char arrays_key = 0;
inline const char seals_key = 0;
inline const char replaceable_key = 0;

inline constexpr const char* messages_key = "brask_messages";
inline constexpr const char* input_handlers_key = "brask_input_handlers";
inline constexpr const char* panel_handler_key = "brask_panel_handler";

inline constexpr const char* time_limit_text = "script exceeded its time limit";

// From now until the run ends the hook raises the time-limit error at every instruction, so a
// script that catches it cannot go on. Safe wherever the interpreter may allocate.
void arm_time_limit(lua_State* L);

// Raises the time-limit error once the deadline has passed; for C loops where no hook fires and
// for calls that may each cost milliseconds.
inline void check_deadline(lua_State* L) {
  if (host_of(L).past_deadline()) {
    arm_time_limit(L);
    lua_pushstring(L, time_limit_text);
    lua_error(L);
  }
}

// A C loop over a count the script chooses looks at the clock this often.
inline constexpr unsigned steps_between_deadline_checks = 1024;

// The sandbox's own replacements of base, string and table functions.
void install_sandbox(lua_State* L);

// Keeps a new table with weak keys ("k") or weak values ("v") in the registry under `key`.
inline void new_weak_registry_table(lua_State* L, const char* mode, const void* key) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, mode);
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

}  // namespace script
