/*
 * Converts JSON text into Lua values and Lua values back into compact JSON text. One
 * recursive-descent grammar serves both building and checking: with a state it pushes a Lua value
 * for each value read, without one it just moves through the text. Tables built from JSON arrays
 * are marked in a registry table, which the writer looks up so that an empty array comes back as
 * [] and not as {}. The writer keeps a running byte count and stops at the first value it cannot
 * write.
 */
#include "script/json_lua.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "json/escape.hpp"
#include "script/host.hpp"

namespace script {

namespace {

// Large inputs are converted in C, where no hook fires: the deadline is looked at every so many
// values instead.
constexpr unsigned deadline_every = 1024;

// Expects the new table on top of the stack and leaves it there. The table kept under arrays_key
// must exist by now, since lua_rawset needs one to write to.
void mark_array(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &arrays_key);
  lua_pushvalue(L, -2);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// idx has to be absolute: the registry value pushed first would shift a relative index by one.
bool is_marked_array(lua_State* L, int idx) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &arrays_key);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, idx);
  bool marked = lua_rawget(L, -2) != LUA_TNIL;
  lua_pop(L, 2);
  return marked;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs room for four bytes at out + n and moves n past what it wrote. For example 0x20AC gives E2
// 82 AC.
void append_utf8(char* out, std::size_t& n, char32_t c) {
  if (c < 0x80) {
    out[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (c >> 6));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (c >> 12));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | (c >> 18));
    out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A recursive-descent reader. With a state it builds the value as it reads; Lua may raise from
// here, so it keeps nothing that needs a destructor.
struct Reader {
  std::string_view s;
  lua_State* L = nullptr;
  std::size_t i = 0;
  unsigned ticks = 0;

  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }

  bool word(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }

  // On success i stands just past the value and, with a state, one more value is on the Lua stack.
  // On failure half-built values may be left there, which push_json clears away.
  bool value(int depth) {
    if (L && ++ticks % deadline_every == 0) check_deadline(L);
    space();
    if (i >= s.size()) return false;
    switch (s[i]) {
      // depth counts the containers around a value. whole() starts at 0, so the 127th nested
      // bracket is entered with depth 127 and accepted, and the 128th is refused.
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string();
      case 't':
        if (!word("true")) return false;
        if (L) lua_pushboolean(L, 1);
        return true;
      case 'f':
        if (!word("false")) return false;
        if (L) lua_pushboolean(L, 0);
        return true;
      case 'n':
        if (!word("null")) return false;
        // A real nil would leave a hole in an array or drop the member from its object.
        if (L) push_null(L);
        return true;
      default: return number();
    }
  }

  bool array(int depth) {
    if (depth > max_json_depth) return false;
    ++i;
    if (L) {
      luaL_checkstack(L, 4, "JSON nested too deeply");
      lua_newtable(L);
      // Marked before the elements are read, so an empty array, which returns early below, is
      // marked too.
      mark_array(L);
    }
    lua_Integer n = 0;
    space();
    if (i < s.size() && s[i] == ']') {
      ++i;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      if (L) lua_rawseti(L, -2, ++n);
      space();
      if (i >= s.size()) return false;
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i] == ']') {
        ++i;
        return true;
      }
      return false;
    }
  }

  bool object(int depth) {
    if (depth > max_json_depth) return false;
    ++i;
    if (L) {
      luaL_checkstack(L, 4, "JSON nested too deeply");
      lua_newtable(L);
    }
    space();
    if (i < s.size() && s[i] == '}') {
      ++i;
      return true;
    }
    for (;;) {
      space();
      // After a comma this asks for another key, so {"a":1,} is refused. string() expects i at the
      // opening quote and leaves the key on the stack.
      if (i >= s.size() || s[i] != '"' || !string()) return false;
      space();
      if (i >= s.size() || s[i] != ':') return false;
      ++i;
      if (!value(depth)) return false;
      // Takes the value and the key below it off the stack. A repeated key overwrites:
      // {"a":1,"a":2} ends with a = 2.
      if (L) lua_rawset(L, -3);
      space();
      if (i >= s.size()) return false;
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i] == '}') {
        ++i;
        return true;
      }
      return false;
    }
  }

  // Entered with i just past the backslash; on success c is the decoded code point and i is past
  // the whole escape, both halves of a surrogate pair included.
  bool escape(char32_t& c) {
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case '"': c = '"'; return true;
      case '\\': c = '\\'; return true;
      case '/': c = '/'; return true;
      case 'b': c = '\b'; return true;
      case 'f': c = '\f'; return true;
      case 'n': c = '\n'; return true;
      case 'r': c = '\r'; return true;
      case 't': c = '\t'; return true;
      case 'u': break;
      default: return false;
    }
    auto four = [&](char32_t& out) {
      if (i + 4 > s.size()) return false;
      out = 0;
      for (int k = 0; k < 4; ++k) {
        int h = hex(s[i + static_cast<std::size_t>(k)]);
        if (h < 0) return false;
        out = out * 16 + static_cast<char32_t>(h);
      }
      i += 4;
      return true;
    };
    if (!four(c)) return false;
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      char32_t low = 0;
      if (!word("\\u") || !four(low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return true;
  }

  // Reads twice: the first pass checks everything and finds the closing quote, the second decodes
  // escapes into a Lua buffer. A string without escapes skips the second pass and is pushed
  // straight from the text.
  bool string() {
    ++i;
    std::size_t start = i;
    bool escaped = false;
    // First pass: find the end and check the bytes.
    for (;;) {
      if (i >= s.size()) return false;
      auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        char32_t ignored;
        ++i;
        if (!escape(ignored)) return false;
        continue;
      }
      if (c >= 0x80) {
        std::size_t n = base::utf8::sequence_length(s, i);
        if (n == 0) return false;
        i += n;
        continue;
      }
      ++i;
    }
    std::size_t end = i++;
    if (!L) return true;
    if (!escaped) {
      lua_pushlstring(L, s.data() + start, end - start);
      return true;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    std::size_t j = start;
    // escape() reads at i, so i goes back to the start of the string while j holds the place after
    // the closing quote.
    std::swap(i, j);
    while (i < end) {
      if (s[i] == '\\') {
        ++i;
        char32_t c = 0;
        // Cannot fail here, as the first pass accepted the same bytes.
        escape(c);
        char bytes[4];
        std::size_t n = 0;
        append_utf8(bytes, n, c);
        luaL_addlstring(&b, bytes, n);
      } else {
        std::size_t run = i;
        while (run < end && s[run] != '\\') ++run;
        luaL_addlstring(&b, s.data() + i, run - i);
        i = run;
      }
    }
    i = j;
    luaL_pushresult(&b);
    return true;
  }

  // Checks the JSON grammar by hand, since from_chars would let through forms such as "inf" or
  // "1.". A whole number becomes a Lua integer; a fraction or an exponent makes it a float, so 1e2
  // is read as 100.0.
  bool number() {
    std::size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    if (s[i] == '0') {
      ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else {
      return false;
    }
    bool integral = true;
    if (i < s.size() && s[i] == '.') {
      integral = false;
      ++i;
      std::size_t digits = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == digits) return false;
    }
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      integral = false;
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
      std::size_t digits = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == digits) return false;
    }
    if (!L) return true;
    const char* first = s.data() + start;
    const char* last = s.data() + i;
    if (integral) {
      std::int64_t n = 0;
      auto [p, ec] = std::from_chars(first, last, n);
      // Beyond 64 bits this fails and the number is read again as a double: 9223372036854775808
      // becomes a float.
      if (ec == std::errc() && p == last) {
        lua_pushinteger(L, n);
        return true;
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      d = negative_exponent ? 0.0 : HUGE_VAL;
      if (*first == '-') d = -d;
    }
    lua_pushnumber(L, d);
    return true;
  }

  bool whole() {
    if (!value(0)) return false;
    space();
    return i == s.size();
  }
};

void append_number(std::string& out, double d) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(p - buf));
  out += text;
  // A whole float stays a float when the text is read back.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Writes without ever raising: only lua_next over unmodified tables, raw reads and type tests.
struct Writer {
  lua_State* L;
  std::size_t limit;
  // Bytes of text made so far, members still waiting in their own strings included, which
  // out.size() would miss.
  std::size_t written = 0;
  unsigned ticks = 0;
  // The tables being written now, outermost first.
  std::vector<const void*> path;
  JsonError error;

  bool fail(std::string reason) {
    error = {JsonError::Kind::unconvertible, std::move(reason)};
    return false;
  }

  bool grow(std::string& out, std::size_t before) {
    written += out.size() - before;
    if (written > limit) {
      error = {JsonError::Kind::too_large, {}};
      return false;
    }
    return true;
  }

  // Appends to out; on failure out may hold partial text, which to_json throws away. Scalars are
  // counted by grow(), tables by table() itself.
  bool value(std::string& out, int idx, int depth) {
    // Returns the failure where Reader raises it, because a Lua error could skip the destructors
    // of the strings and vectors here.
    if (++ticks % deadline_every == 0 && host_of(L).past_deadline()) {
      error = {JsonError::Kind::time, time_limit_text};
      return false;
    }
    std::size_t before = out.size();
    switch (lua_type(L, idx)) {
      case LUA_TNIL: out += "null"; break;
      case LUA_TBOOLEAN: out += lua_toboolean(L, idx) ? "true" : "false"; break;
      case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) {
          out += std::to_string(lua_tointeger(L, idx));
        } else {
          append_number(out, lua_tonumber(L, idx));
        }
        break;
      case LUA_TSTRING: {
        std::size_t n = 0;
        const char* p = lua_tolstring(L, idx, &n);
        std::string_view text(p, n);
        if (!base::utf8::valid(text)) return fail("strings must be valid UTF-8");
        json::append_quoted(out, text);
        break;
      }
      case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(L, idx) != nullptr) return fail("a lightuserdata value has no JSON form");
        out += "null";
        break;
      case LUA_TTABLE: return table(out, idx, depth + 1);
      default: return fail(std::string("a ") + lua_typename(L, lua_type(L, idx)) + " value has no JSON form");
    }
    return grow(out, before);
  }

  bool table(std::string& out, int idx, int depth) {
    idx = lua_absindex(L, idx);
    if (depth > max_json_depth) return fail("tables are nested more than 127 levels deep");
    const void* self = lua_topointer(L, idx);
    // path holds just the enclosing tables, so a table shared by two members is written twice and
    // a real cycle is refused.
    if (std::find(path.begin(), path.end(), self) != path.end()) return fail("a table contains itself");
    if (!lua_checkstack(L, 4)) return fail("tables are nested too deeply");
    path.push_back(self);
    // From here failures set fine instead of returning, so that the pop_back below is reached.
    bool fine = true;
    auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    // A table with a raw length above zero is written as an array and its other keys are left out;
    // the mark matters when it is empty.
    if (n > 0 || is_marked_array(L, idx)) {
      out += '[';
      for (lua_Integer k = 1; fine && k <= n; ++k) {
        if (k > 1) out += ',';
        lua_rawgeti(L, idx, k);
        fine = value(out, -1, depth);
        lua_pop(L, 1);
      }
      out += ']';
      if (fine) {
        // The elements have counted themselves; [1,2,3] adds two brackets and two commas.
        written += 2 + static_cast<std::size_t>(n > 0 ? n - 1 : 0);
        if (written > limit) {
          error = {JsonError::Kind::too_large, {}};
          fine = false;
        }
      }
    } else {
      // Collected first because lua_next gives no fixed order. The views stay good while the table
      // holds the keys.
      std::vector<std::pair<std::string_view, std::string>> members;
      lua_pushnil(L);
      while (lua_next(L, idx) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) {
          lua_pop(L, 2);
          fine = fail("table keys must be strings");
          break;
        }
        std::size_t size = 0;
        // The type test above matters: lua_tolstring turns a number key into a string in place,
        // which would confuse lua_next.
        const char* key = lua_tolstring(L, -2, &size);
        if (!base::utf8::valid(std::string_view(key, size))) {
          lua_pop(L, 2);
          fine = fail("strings must be valid UTF-8");
          break;
        }
        std::string text;
        if (!value(text, -1, depth)) {
          lua_pop(L, 2);
          fine = false;
          break;
        }
        members.emplace_back(std::string_view(key, size), std::move(text));
        // Drops the value and keeps the key, from which lua_next goes on.
        lua_pop(L, 1);
      }
      if (fine) {
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t before = out.size();
        out += '{';
        for (std::size_t m = 0; m < members.size(); ++m) {
          if (m > 0) out += ',';
          json::append_quoted(out, members[m].first);
          out += ':';
          out += members[m].second;
        }
        out += '}';
        // Member texts were counted as they were written; only the keys and marks are new.
        std::size_t values = 0;
        for (const auto& m : members) values += m.second.size();
        // For {"a":1} out grows by 7 and the value's one byte is already counted, so 6 are added.
        written += out.size() - before - values;
        if (written > limit) {
          error = {JsonError::Kind::too_large, {}};
          fine = false;
        }
      }
    }
    path.pop_back();
    return fine;
  }
};

}  // namespace

void push_null(lua_State* L) { lua_pushlightuserdata(L, nullptr); }

bool push_json(lua_State* L, std::string_view text) {
  int top = lua_gettop(L);
  Reader reader{text, L};
  if (reader.whole()) {
    lua_settop(L, top + 1);
    return true;
  }
  lua_settop(L, top);
  return false;
}

bool valid_json(std::string_view text) {
  Reader reader{text, nullptr};
  return reader.whole();
}

base::Result<std::string, JsonError> to_json(lua_State* L, int idx, std::size_t limit) {
  Writer writer{L, limit, 0, 0, {}, {}};
  std::string out;
  idx = lua_absindex(L, idx);
  if (!writer.value(out, idx, 0)) return base::err(std::move(writer.error));
  if (out.size() > limit) return base::err(JsonError{JsonError::Kind::too_large, {}});
  return out;
}

}  // namespace script
