// string.find, match, gmatch and gsub with Lua's pattern language, results, messages and limits,
// written for the sandbox: a pattern runs in C where no hook fires, so a backtracking pattern
// could hold the session for seconds. This matcher looks at the run's deadline as it goes, and
// plain searches use memmem, which is linear where a naive search is quadratic.
//
// Lua errors are raised from inside the matcher: its frames hold nothing with a destructor.

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "script/host.hpp"

namespace script {

namespace {

constexpr int max_captures = 32;
// Recursion depth of one match, as Lua bounds it.
constexpr int max_match_depth = 200;
// A step is one byte looked at: a back-reference weighs the bytes it compares and a set its length,
// so megabytes compared in one step bring the next look at the clock nearer.
constexpr std::size_t steps_between_clock_checks = 4096;
// These two stand in Capture::len in place of a length, which is never negative: a group not yet
// closed, and a "()" that records just a place.
constexpr std::ptrdiff_t capture_open = -1;
constexpr std::ptrdiff_t capture_position = -2;
constexpr char escape_char = '%';
constexpr std::string_view specials = "^$*+?.([%-";

struct Capture {
  const char* init;
  std::ptrdiff_t len;
};

// The state of one search over one subject. start() fills it and reset() readies it for the next
// starting position. Its pointers refer to strings that Lua must keep alive meanwhile, on the
// stack or as upvalues.
struct Matcher {
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* L;
  int depth;
  int level;
  std::size_t steps;
  Capture capture[max_captures];

  // Leaves steps alone, so that many short attempts still add up to a look at the clock.
  void reset() {
    level = 0;
    depth = max_match_depth;
  }

  void tick(std::size_t weight = 1) {
    steps += weight;
    if (steps >= steps_between_clock_checks) {
      steps = 0;
      check_deadline(L);
    }
  }
};

// A capital letter inverts its class, so %D matches 'x'. A character that names no class stands
// for itself and returns before the inversion: %. matches just '.'.
bool class_matches(int c, int cl) {
  bool res;
  switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    default: return cl == c;
  }
  return std::isupper(cl) ? !res : res;
}

// p at '[', close at its ']'.
bool set_matches(int c, const char* p, const char* close) {
  bool wanted = true;
  if (p[1] == '^') {
    wanted = false;
    ++p;
  }
  while (++p < close) {
    if (*p == escape_char) {
      ++p;
      if (class_matches(c, static_cast<unsigned char>(*p))) return wanted;
    } else if (p[1] == '-' && p + 2 < close) {
      // A '-' right before the closing bracket is no range: in [a-] both characters are literal,
      // while [a-z] puts p on the z and compares with p[-2] as the low end.
      p += 2;
      if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p)) return wanted;
    } else if (static_cast<unsigned char>(*p) == c) {
      return wanted;
    }
  }
  return !wanted;
}

// The end of the single-character class that starts at p.
const char* class_end(Matcher& m, const char* p) {
  char c = *p++;
  if (c == escape_char) {
    if (p >= m.p_end) luaL_error(m.L, "malformed pattern (ends with '%%')");
    return p + 1;
  }
  if (c == '[') {
    const char* open = p;
    if (p < m.p_end && *p == '^') ++p;
    // The first character of a set may be ']' itself.
    do {
      if (p >= m.p_end) luaL_error(m.L, "malformed pattern (missing ']')");
      if (*p++ == escape_char && p < m.p_end) ++p;
    } while (p >= m.p_end || *p != ']');
    m.tick(static_cast<std::size_t>(p - open));
    return p + 1;
  }
  return p;
}

bool single_matches(Matcher& m, const char* s, const char* p, const char* ep) {
  // The end of the subject matches nothing, which also stops the loops in max_expand and
  // min_expand.
  if (s >= m.src_end) return false;
  int c = static_cast<unsigned char>(*s);
  switch (*p) {
    case '.': return true;
    case escape_char: return class_matches(c, static_cast<unsigned char>(p[1]));
    case '[':
      // A set as long as the pattern is read whole for each character.
      m.tick(static_cast<std::size_t>(ep - p));
      return set_matches(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

const char* match(Matcher& m, const char* s, const char* p);

// p is at the two delimiters. The closing one is tested first, so that with equal delimiters the
// second one ends the match. With %b() on "(a(b)c)d" depth goes 1, 2, 1, 0 and the result points
// at the d.
const char* match_balance(Matcher& m, const char* s, const char* p) {
  if (p + 1 >= m.p_end) luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
  if (s >= m.src_end || *s != *p) return nullptr;
  char open = *p, close = p[1];
  int depth = 1;
  while (++s < m.src_end) {
    m.tick();
    if (*s == close) {
      if (--depth == 0) return s + 1;
    } else if (*s == open) {
      ++depth;
    }
  }
  return nullptr;
}

// Greedy: takes as many characters as fit, then gives them back one at a time until the rest of
// the pattern, from ep + 1, matches. For "a*ab" on "aaab" i reaches 3, the rest fails there and
// matches with i = 2.
const char* max_expand(Matcher& m, const char* s, const char* p, const char* ep) {
  std::ptrdiff_t i = 0;
  while (single_matches(m, s + i, p, ep)) {
    m.tick();
    ++i;
  }
  while (i >= 0) {
    if (const char* res = match(m, s + i, ep + 1)) return res;
    --i;
  }
  return nullptr;
}

// Lazy: tries the rest of the pattern first and takes another character only when that fails.
const char* min_expand(Matcher& m, const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* res = match(m, s, ep + 1)) return res;
    if (!single_matches(m, s, p, ep)) return nullptr;
    ++s;
  }
}

// The capture has to be on record before the rest is matched, as the rest may close it or refer to
// it. On failure the level drops back, so the next alternative starts without it.
const char* start_capture(Matcher& m, const char* s, const char* p, std::ptrdiff_t what) {
  if (m.level >= max_captures) luaL_error(m.L, "too many captures");
  m.capture[m.level] = {s, what};
  ++m.level;
  const char* res = match(m, s, p);
  if (!res) --m.level;
  return res;
}

// Closes the innermost open group, so in "(a(b))" the first ')' ends the second capture. If the
// rest fails, the group is opened again for the alternatives tried by callers.
const char* end_capture(Matcher& m, const char* s, const char* p) {
  int open = -1;
  for (int l = m.level - 1; l >= 0; --l) {
    if (m.capture[l].len == capture_open) {
      open = l;
      break;
    }
  }
  if (open < 0) luaL_error(m.L, "invalid pattern capture");
  m.capture[open].len = s - m.capture[open].init;
  const char* res = match(m, s, p);
  if (!res) m.capture[open].len = capture_open;
  return res;
}

// Turns the digit character into an index from 0. %0 gives -1 and is refused, as is a group still
// open, so a back-reference cannot sit inside its own group.
int capture_index(Matcher& m, int digit) {
  int l = digit - '1';
  if (l < 0 || l >= m.level || m.capture[l].len == capture_open) {
    luaL_error(m.L, "invalid capture index %%%d", l + 1);
  }
  return l;
}

const char* match_capture(Matcher& m, const char* s, int digit) {
  int l = capture_index(m, digit);
  std::ptrdiff_t len = m.capture[l].len;
  // A position capture has a negative length and so matches nothing here; the second test keeps
  // memcmp inside the subject.
  if (len < 0 || m.src_end - s < len) return nullptr;
  m.tick(static_cast<std::size_t>(len));
  if (std::memcmp(m.capture[l].init, s, static_cast<std::size_t>(len)) == 0) return s + len;
  return nullptr;
}

// Returns the end of the match of p at s, or null. Items with a single way to match move s and p
// on in the loop; groups and repetitions recurse for the rest of the pattern, so that they can try
// another way when it fails.
const char* match(Matcher& m, const char* s, const char* p) {
  // The budget is 200 nested calls; the next one raises. Every return goes through done, which
  // gives the call back.
  if (m.depth-- == 0) luaL_error(m.L, "pattern too complex");
  for (;;) {
    m.tick();
    if (p == m.p_end) break;
    switch (*p) {
      case '(':
        s = (p + 1 < m.p_end && p[1] == ')') ? start_capture(m, s, p + 2, capture_position)
                                             : start_capture(m, s, p + 1, capture_open);
        goto done;
      case ')':
        s = end_capture(m, s, p + 1);
        goto done;
      case '$':
        // Elsewhere than at the pattern's end '$' is an ordinary character and falls to the code
        // below the switch.
        if (p + 1 == m.p_end) {
          if (s != m.src_end) s = nullptr;
          goto done;
        }
        break;
      case escape_char:
        if (p + 1 < m.p_end) {
          char next = p[1];
          if (next == 'b') {
            s = match_balance(m, s, p + 2);
            if (!s) goto done;
            p += 4;
            continue;
          }
          if (next == 'f') {
            p += 2;
            if (p >= m.p_end || *p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
            const char* ep = class_end(m, p);
            // Both ends of the subject count as a zero byte. With %f[%w] on "a cat" the matches
            // are before the first a and before the c, where a set member follows a non-member.
            int prev = (s == m.src_init) ? 0 : static_cast<unsigned char>(s[-1]);
            int cur = (s < m.src_end) ? static_cast<unsigned char>(*s) : 0;
            if (!set_matches(prev, p, ep - 1) && set_matches(cur, p, ep - 1)) {
              p = ep;
              continue;
            }
            s = nullptr;
            goto done;
          }
          if (next >= '0' && next <= '9') {
            s = match_capture(m, s, static_cast<unsigned char>(next));
            if (!s) goto done;
            p += 2;
            continue;
          }
        }
        break;
      default: break;
    }
    // A single character class, with its repetition if any.
    const char* ep = class_end(m, p);
    char rep = ep < m.p_end ? *ep : '\0';
    if (!single_matches(m, s, p, ep)) {
      // These three allow zero repetitions, so the item is skipped; '+' and no repetition fail.
      if (rep == '*' || rep == '?' || rep == '-') {
        p = ep + 1;
        continue;
      }
      s = nullptr;
      goto done;
    }
    switch (rep) {
      case '?': {
        // With the character first; if the rest then fails, the loop goes on without it from the
        // same s.
        if (const char* res = match(m, s + 1, ep + 1)) {
          s = res;
          goto done;
        }
        p = ep + 1;
        continue;
      }
      case '+': s = max_expand(m, s + 1, p, ep); goto done;
      case '*': s = max_expand(m, s, p, ep); goto done;
      case '-': s = min_expand(m, s, p, ep); goto done;
      default:
        ++s;
        p = ep;
        continue;
    }
  }
done:
  ++m.depth;
  return s;
}

void push_capture(Matcher& m, int i, const char* s, const char* e) {
  // Without captures index 0 stands for the whole match, s to e, which is how %1 works in a
  // replacement for a pattern that has no groups.
  if (i >= m.level) {
    if (i != 0) luaL_error(m.L, "invalid capture index %%%d", i + 1);
    lua_pushlstring(m.L, s, static_cast<std::size_t>(e - s));
    return;
  }
  std::ptrdiff_t len = m.capture[i].len;
  if (len == capture_open) luaL_error(m.L, "unfinished capture");
  if (len == capture_position) {
    lua_pushinteger(m.L, static_cast<lua_Integer>(m.capture[i].init - m.src_init) + 1);
  } else {
    lua_pushlstring(m.L, m.capture[i].init, static_cast<std::size_t>(len));
  }
}

// With s null only the pattern's own captures are pushed; otherwise the whole match stands in
// for a pattern without captures.
int push_captures(Matcher& m, const char* s, const char* e) {
  int n = (m.level == 0 && s) ? 1 : m.level;
  luaL_checkstack(m.L, n, "too many captures");
  for (int i = 0; i < n; ++i) push_capture(m, i, s, e);
  return n;
}

// p has to be past a leading '^' that is meant as an anchor: match() takes it as an ordinary
// character, and anchoring is left to the callers' loops.
void start(Matcher& m, lua_State* L, const char* s, std::size_t ls, const char* p, std::size_t lp) {
  m.L = L;
  m.src_init = s;
  m.src_end = s + ls;
  m.p_end = p + lp;
  m.steps = 0;
  m.reset();
}

// A 1-based position from the start (negative: from the end), clipped to 1 at the low end.
std::size_t relative_position(lua_Integer pos, std::size_t len) {
  if (pos > 0) return static_cast<std::size_t>(pos);
  if (pos == 0) return 1;
  if (pos < -static_cast<lua_Integer>(len)) return 1;
  // The unsigned sum wraps round to the right place: pos -1 with len 5 gives 5.
  return len + static_cast<std::size_t>(pos) + 1;
}

int find_or_match(lua_State* L, bool find) {
  // Few VM instructions may separate long calls: the clock is read at every one.
  check_deadline(L);
  std::size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  std::size_t init = relative_position(luaL_optinteger(L, 3, 1), ls) - 1;
  // init equal to ls is allowed, so an empty pattern is found at the end: find("abc", "", 4) gives
  // 4 and 3.
  if (init > ls) {
    luaL_pushfail(L);
    return 1;
  }
  std::string_view pattern(p, lp);
  if (find && (lua_toboolean(L, 4) || pattern.find_first_of(specials) == std::string_view::npos)) {
    const void* at = lp == 0 ? s + init : memmem(s + init, ls - init, p, lp);
    if (!at) {
      luaL_pushfail(L);
      return 1;
    }
    auto offset = static_cast<const char*>(at) - s;
    lua_pushinteger(L, static_cast<lua_Integer>(offset) + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(offset + static_cast<std::ptrdiff_t>(lp)));
    return 2;
  }
  bool anchored = lp > 0 && *p == '^';
  if (anchored) {
    ++p;
    --lp;
  }
  Matcher m;
  start(m, L, s, ls, p, lp);
  const char* s1 = s + init;
  // The place after the last character is tried as well, since a pattern may match nothing there;
  // an anchored one gets a single try.
  do {
    m.reset();
    if (const char* e = match(m, s1, p)) {
      if (find) {
        lua_pushinteger(L, static_cast<lua_Integer>(s1 - s) + 1);
        lua_pushinteger(L, static_cast<lua_Integer>(e - s));
        return push_captures(m, nullptr, nullptr) + 2;
      }
      return push_captures(m, s1, e);
    }
  } while (s1++ < m.src_end && !anchored);
  luaL_pushfail(L);
  return 1;
}

int str_find(lua_State* L) { return find_or_match(L, true); }
int str_match(lua_State* L) { return find_or_match(L, false); }

// Upvalues: subject, pattern, next position (0-based), end of the last match (-1: none).
int gmatch_step(lua_State* L) {
  // Few VM instructions may separate long calls: the clock is read at every one.
  check_deadline(L);
  std::size_t ls = 0, lp = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
  auto from = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
  lua_Integer last = lua_tointeger(L, lua_upvalueindex(4));
  Matcher m;
  start(m, L, s, ls, p, lp);
  // No '^' is stripped here, so it counts as an ordinary character. A start beyond the end skips
  // the loop and yields no values, which ends a generic for.
  for (const char* src = s + from; src <= m.src_end; ++src) {
    m.reset();
    const char* e = match(m, src, p);
    // Refuses an empty match where the last one ended; without this "%a*" would yield an empty
    // string after each word, and at the subject's end go on for ever.
    if (e && (last < 0 || e != s + last)) {
      lua_pushinteger(L, e - s);
      lua_replace(L, lua_upvalueindex(3));
      lua_pushinteger(L, e - s);
      lua_replace(L, lua_upvalueindex(4));
      return push_captures(m, src, e);
    }
  }
  lua_pushinteger(L, static_cast<lua_Integer>(ls) + 1);
  lua_replace(L, lua_upvalueindex(3));
  return 0;
}

int str_gmatch(lua_State* L) {
  std::size_t ls = 0;
  luaL_checklstring(L, 1, &ls);
  luaL_checkstring(L, 2);
  std::size_t init = relative_position(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init > ls) init = ls + 1;
  lua_settop(L, 2);
  lua_pushinteger(L, static_cast<lua_Integer>(init));
  lua_pushinteger(L, -1);
  lua_pushcclosure(L, &gmatch_step, 4);
  return 1;
}

void add_string_replacement(Matcher& m, luaL_Buffer& b, const char* s, const char* e) {
  std::size_t l = 0;
  const char* news = lua_tolstring(m.L, 3, &l);
  const char* end = news + l;
  const char* p;
  while ((p = static_cast<const char*>(std::memchr(news, escape_char, static_cast<std::size_t>(end - news))))) {
    luaL_addlstring(&b, news, static_cast<std::size_t>(p - news));
    ++p;
    if (p < end && *p == escape_char) {
      luaL_addchar(&b, *p);
    } else if (p < end && *p == '0') {
      luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
    } else if (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
      push_capture(m, *p - '1', s, e);
      // A position capture is a number: it is made a string and the original removed, so that one
      // value is on top for luaL_addvalue.
      luaL_tolstring(m.L, -1, nullptr);
      lua_remove(m.L, -2);
      luaL_addvalue(&b);
    } else {
      luaL_error(m.L, "invalid use of '%c' in replacement string", escape_char);
    }
    news = p + 1;
  }
  luaL_addlstring(&b, news, static_cast<std::size_t>(end - news));
}

// A function is called with all captures, a table is indexed with the first one, and a result of
// nil or false keeps the matched text.
void add_replacement(Matcher& m, luaL_Buffer& b, const char* s, const char* e, int kind) {
  lua_State* L = m.L;
  if (kind == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    int n = push_captures(m, s, e);
    lua_call(L, n, 1);
  } else if (kind == LUA_TTABLE) {
    push_capture(m, 0, s, e);
    lua_gettable(L, 3);
  } else {
    add_string_replacement(m, b, s, e);
    return;
  }
  if (!lua_toboolean(L, -1)) {
    // The value goes before the buffer is used again: luaL_Buffer may keep its own item on the
    // stack and expects it on top.
    lua_pop(L, 1);
    luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  } else {
    luaL_addvalue(&b);
  }
}

int str_gsub(lua_State* L) {
  // Few VM instructions may separate long calls: the clock is read at every one.
  check_deadline(L);
  std::size_t ls = 0, lp = 0;
  const char* src = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  int kind = lua_type(L, 3);
  lua_Integer max_n = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls) + 1);
  luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                   "string/function/table");
  bool anchored = lp > 0 && *p == '^';
  if (anchored) {
    ++p;
    --lp;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  Matcher m;
  start(m, L, src, ls, p, lp);
  const char* last = nullptr;
  lua_Integer n = 0;
  while (n < max_n) {
    m.reset();
    m.tick();
    const char* e = match(m, src, p);
    // An empty match where the last one ended does not count: replacing "%w*" in "abc" by "x"
    // gives "x" and 1, not "xx" and 2.
    if (e && e != last) {
      ++n;
      add_replacement(m, b, src, e, kind);
      src = last = e;
    } else if (src < m.src_end) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchored) break;
  }
  luaL_addlstring(&b, src, static_cast<std::size_t>(m.src_end - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace

// Replaces entries of the string table, so that library has to be open already. Methods such as
// s:find reach the new functions too, since the standard string metatable looks them up in this
// table.
void install_pattern_functions(lua_State* L) {
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushcfunction(L, &str_find);
  lua_setfield(L, -2, "find");
  lua_pushcfunction(L, &str_match);
  lua_setfield(L, -2, "match");
  lua_pushcfunction(L, &str_gmatch);
  lua_setfield(L, -2, "gmatch");
  lua_pushcfunction(L, &str_gsub);
  lua_setfield(L, -2, "gsub");
  lua_pop(L, 1);
}

}  // namespace script
