// string.rep and the table functions that loop, with the stock results and messages, written for
// the sandbox: the stock ones loop in C over a count the script chooses (a __len of 2^62, an empty
// string repeated 2^62 times), where no hook fires. These look at the run's deadline as they go,
// metamethods included, and an empty repetition returns at once.
//
// Lua errors are raised from inside the loops: their frames hold nothing with a destructor.

#include <climits>
#include <cstring>

#include "script/host.hpp"

namespace script {

namespace {

// The largest string the stock library makes.
constexpr std::size_t max_string = static_cast<std::size_t>(INT_MAX);

struct Ticker {
  lua_State* L;
  unsigned steps = 0;
  void tick() {
    if (++steps % steps_between_deadline_checks == 0) check_deadline(L);
  }
};

int str_rep(lua_State* L) {
  std::size_t l = 0, lsep = 0;
  const char* s = luaL_checklstring(L, 1, &l);
  lua_Integer n = luaL_checkinteger(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &lsep);
  // Nothing to copy however large the count: the stock loop would copy nothing 2^62 times.
  if (n <= 0 || (l == 0 && (lsep == 0 || n == 1))) {
    lua_pushliteral(L, "");
    return 1;
  }
  if (l + lsep < l || l + lsep > max_string / static_cast<std::size_t>(n)) {
    return luaL_error(L, "resulting string too large");
  }
  std::size_t count = static_cast<std::size_t>(n);
  std::size_t total = count * l + (count - 1) * lsep;
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, total);
  // s, then (sep s) over and over: copy the written part onto the rest, doubling each time.
  std::memcpy(out, s, l);
  std::size_t filled = l;
  if (count > 1) {
    std::memcpy(out + filled, sep, lsep);
    std::memcpy(out + filled + lsep, s, l);
    filled += lsep + l;
  }
  while (filled < total) {
    check_deadline(L);
    std::size_t period_bytes = filled - l;  // whole (sep s) periods written after the first s
    std::size_t copy = std::min(period_bytes, total - filled);
    std::memcpy(out + filled, out + l, copy);
    filled += copy;
  }
  luaL_pushresultsize(&b, total);
  return 1;
}

// Table arguments may be other values whose metatable offers what the function needs.
enum Needs { read = 1, write = 2, length = 4 };

bool has_field(lua_State* L, const char* key, int n) {
  lua_pushstring(L, key);
  return lua_rawget(L, -n) != LUA_TNIL;
}

void check_table(lua_State* L, int arg, int needs) {
  if (lua_type(L, arg) == LUA_TTABLE) return;
  int n = 1;
  if (lua_getmetatable(L, arg) && (!(needs & read) || has_field(L, "__index", ++n)) &&
      (!(needs & write) || has_field(L, "__newindex", ++n)) && (!(needs & length) || has_field(L, "__len", ++n))) {
    lua_pop(L, n);
  } else {
    luaL_checktype(L, arg, LUA_TTABLE);
  }
}

lua_Integer length_of(lua_State* L, int arg, int needs) {
  check_table(L, arg, needs | length);
  return luaL_len(L, arg);
}

int tab_insert(lua_State* L) {
  Ticker t{L};
  lua_Integer e = luaL_intop(+, length_of(L, 1, read | write), 1);  // the first empty slot
  lua_Integer pos = e;
  switch (lua_gettop(L)) {
    case 2: break;
    case 3: {
      pos = luaL_checkinteger(L, 2);
      luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                    "position out of bounds");
      for (lua_Integer i = e; i > pos; --i) {
        t.tick();
        lua_geti(L, 1, i - 1);
        lua_seti(L, 1, i);
      }
      break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_seti(L, 1, pos);
  return 0;
}

int tab_remove(lua_State* L) {
  Ticker t{L};
  lua_Integer size = length_of(L, 1, read | write);
  lua_Integer pos = luaL_optinteger(L, 2, size);
  if (pos != size) {
    luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                  "position out of bounds");
  }
  lua_geti(L, 1, pos);
  for (; pos < size; ++pos) {
    t.tick();
    lua_geti(L, 1, pos + 1);
    lua_seti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_seti(L, 1, pos);
  return 1;
}

int tab_move(lua_State* L) {
  Ticker t{L};
  lua_Integer from = luaL_checkinteger(L, 2);
  lua_Integer end = luaL_checkinteger(L, 3);
  lua_Integer to = luaL_checkinteger(L, 4);
  int dest = lua_isnoneornil(L, 5) ? 1 : 5;
  check_table(L, 1, read);
  check_table(L, dest, write);
  if (end >= from) {
    luaL_argcheck(L, from > 0 || end < LUA_MAXINTEGER + from, 3, "too many elements to move");
    lua_Integer n = end - from + 1;
    luaL_argcheck(L, to <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
    // Overlapping forward moves within one table go from the top down.
    if (to > end || to <= from || (dest != 1 && !lua_compare(L, 1, dest, LUA_OPEQ))) {
      for (lua_Integer i = 0; i < n; ++i) {
        t.tick();
        lua_geti(L, 1, from + i);
        lua_seti(L, dest, to + i);
      }
    } else {
      for (lua_Integer i = n - 1; i >= 0; --i) {
        t.tick();
        lua_geti(L, 1, from + i);
        lua_seti(L, dest, to + i);
      }
    }
  }
  lua_pushvalue(L, dest);
  return 1;
}

void add_field(lua_State* L, luaL_Buffer& b, lua_Integer i) {
  lua_geti(L, 1, i);
  if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
               static_cast<lua_Integer>(i));
  }
  luaL_addvalue(&b);
}

int tab_concat(lua_State* L) {
  Ticker t{L};
  lua_Integer last = length_of(L, 1, read);
  std::size_t lsep = 0;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  lua_Integer i = luaL_optinteger(L, 3, 1);
  last = luaL_optinteger(L, 4, last);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i < last; ++i) {
    t.tick();
    add_field(L, b, i);
    luaL_addlstring(&b, sep, lsep);
  }
  if (i == last) add_field(L, b, i);
  luaL_pushresult(&b);
  return 1;
}

int tab_unpack(lua_State* L) {
  Ticker t{L};
  lua_Integer i = luaL_optinteger(L, 2, 1);
  lua_Integer e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
  if (i > e) return 0;
  lua_Unsigned n = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
  if (n >= static_cast<unsigned>(INT_MAX) || !lua_checkstack(L, static_cast<int>(++n))) {
    return luaL_error(L, "too many results to unpack");
  }
  for (; i < e; ++i) {
    t.tick();
    lua_geti(L, 1, i);
  }
  lua_geti(L, 1, e);
  return static_cast<int>(n);
}

// table.sort: quicksort on the table in place, median of three, the smaller side first so the C
// stack stays shallow; a comparison that contradicts itself is caught where the scan would leave
// its bounds.
using Index = unsigned;

struct Sorter {
  lua_State* L;
  Ticker ticker;
  bool has_order;
  unsigned seed = 0x9e3779b9u;

  // Whether the value at a sorts before the one at b (stack indices).
  bool less(int a, int b) {
    ticker.tick();
    if (!has_order) return lua_compare(L, a, b, LUA_OPLT);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    bool result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
  }

  // Stores the top value at i and the one below it at j.
  void store_two(Index i, Index j) {
    lua_seti(L, 1, i);
    lua_seti(L, 1, j);
  }

  void invalid() { luaL_error(L, "invalid order function for sorting"); }

  // With the pivot at up - 1 and on the stack: returns its final place.
  Index partition(Index lo, Index up) {
    Index i = lo;
    Index j = up - 1;
    for (;;) {
      while (lua_geti(L, 1, ++i), less(-1, -2)) {
        if (i == up - 1) invalid();
        lua_pop(L, 1);
      }
      while (lua_geti(L, 1, --j), less(-3, -1)) {
        if (j < i) invalid();
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 1);
        store_two(up - 1, i);
        return i;
      }
      store_two(i, j);
    }
  }

  Index pick_pivot(Index lo, Index up, bool shuffle) {
    if (!shuffle || up - lo < 100) return lo + (up - lo) / 2;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    Index quarter = (up - lo) / 4;
    return lo + quarter + seed % (quarter * 2);
  }

  void sort(Index lo, Index up, bool shuffle) {
    while (lo < up) {
      lua_geti(L, 1, lo);
      lua_geti(L, 1, up);
      if (less(-1, -2)) store_two(lo, up);
      else lua_pop(L, 2);
      if (up - lo == 1) break;
      Index p = pick_pivot(lo, up, shuffle);
      lua_geti(L, 1, p);
      lua_geti(L, 1, lo);
      if (less(-2, -1)) {
        store_two(p, lo);
      } else {
        lua_pop(L, 1);
        lua_geti(L, 1, up);
        if (less(-1, -2)) store_two(p, up);
        else lua_pop(L, 2);
      }
      if (up - lo == 2) break;
      lua_geti(L, 1, p);
      lua_pushvalue(L, -1);
      lua_geti(L, 1, up - 1);
      store_two(p, up - 1);
      p = partition(lo, up);
      Index smaller;
      if (p - lo < up - p) {
        sort(lo, p - 1, shuffle);
        smaller = p - lo;
        lo = p + 1;
      } else {
        sort(p + 1, up, shuffle);
        smaller = up - p;
        up = p - 1;
      }
      // Badly split: ordered input against the middle pivot, or an adversary's; pick elsewhere.
      if ((up - lo) / 128 > smaller) shuffle = true;
    }
  }
};

int tab_sort(lua_State* L) {
  lua_Integer n = length_of(L, 1, read | write);
  if (n > 1) {
    luaL_argcheck(L, n < INT_MAX, 1, "array too big");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    Sorter sorter{L, Ticker{L}, !lua_isnil(L, 2)};
    sorter.sort(1, static_cast<Index>(n), false);
  }
  return 0;
}

}  // namespace

void install_library_loops(lua_State* L) {
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushcfunction(L, &str_rep);
  lua_setfield(L, -2, "rep");
  lua_pop(L, 1);
  const luaL_Reg table_functions[] = {{"insert", &tab_insert}, {"remove", &tab_remove}, {"move", &tab_move},
                                      {"concat", &tab_concat}, {"unpack", &tab_unpack}, {"sort", &tab_sort},
                                      {nullptr, nullptr}};
  lua_getglobal(L, LUA_TABLIBNAME);
  luaL_setfuncs(L, table_functions, 0);
  lua_pop(L, 1);
}

}  // namespace script
