// T, Diag, Gmcp, Mssp, GetVar and SetVar: what a script reads of the session and its variables.

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"
#include "script/api.hpp"
#include "script/json_lua.hpp"

namespace script {

namespace {

// T's text for a value: decimal integers, the shortest float that reads back (never with an
// exponent, no point when whole), strings with bad bytes replaced; false for other types.
bool replacement(lua_State* L, int idx, std::string& out) {
  // Each case reads the value without converting it on the Lua stack; a string is read only when
  // it is one already. So none of these calls raises, which matters because l_t runs this inside
  // guarded().
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: out = lua_toboolean(L, idx) ? "true" : "false"; return true;
    case LUA_TNUMBER: {
      if (lua_isinteger(L, idx)) {
        out = std::to_string(lua_tointeger(L, idx));
        return true;
      }
      double d = lua_tonumber(L, idx);
      // NaN and the infinities are spelled here because to_chars has its own words for them, such
      // as a signed nan.
      if (std::isnan(d)) {
        out = "NaN";
      } else if (std::isinf(d)) {
        out = d < 0 ? "-inf" : "inf";
      } else {
        // Fixed notation of a double needs at most about 330 characters (a tiny negative value
        // with all its leading zeros), so 400 always hold it. 3.0 gives "3", 0.1 gives "0.1", and
        // 1e21 gives a 1 with 21 zeros.
        char buf[400];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        out.assign(buf, static_cast<std::size_t>(p - buf));
      }
      return true;
    }
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* p = lua_tolstring(L, idx, &n);
      out = base::utf8::lossy(std::string_view(p, n));
      return true;
    }
    default: return false;
  }
}

// Replaces every placeholder, left to right without overlaps, when the result fits the run's
// budget; chained placeholders could otherwise double the text at every pair.
bool replace_all(Run& run, std::string_view placeholder, std::string_view value) {
  std::string& text = run.text;
  std::size_t count = 0;
  // A first pass only counts, so the final size is known and checked before anything is allocated.
  // The placeholder has at least its four braces, so the search always moves on.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + placeholder.size())) {
    ++count;
  }
  if (count == 0) return true;
  // With "{{n}} of {{n}}" and the value "12": 14 - 2 * 5 + 2 * 2 = 8, the length of "12 of 12".
  // The subtraction comes first and cannot wrap, since the matches do not overlap.
  std::size_t size = text.size() - count * placeholder.size() + count * value.size();
  // The old text's bytes are taken out of the count before the new size is tested, so a
  // replacement is charged as a swap and not on top. The min keeps the unsigned count from
  // wrapping below zero.
  run.host.outside -= std::min(run.host.outside, text.size());
  if (!run.host.fits(size)) return false;
  run.host.outside += size;
  std::string result;
  result.reserve(size);
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
    result.append(text, from, at - from);
    result += value;
    from = at + placeholder.size();
  }
  result.append(text, from);
  text = std::move(result);
  return true;
}

// T(key, vars): looks the key up in the message table kept in the registry, falls back to the key
// itself, then fills in each {{name}} from vars. The working text lives in run.text, not in a
// local, so a Lua error raised midway leaks nothing.
int l_t(lua_State* L) {
  Run& run = current(L);
  std::string_view key = arg_text(L, 1);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  // Fixes the stack at two slots, so index 2 is the table or nil and everything pushed later lies
  // above it.
  lua_settop(L, 2);
  std::string_view found = key;
  if (lua_getfield(L, LUA_REGISTRYINDEX, messages_key) == LUA_TTABLE) {
    lua_pushvalue(L, 1);
    if (lua_rawget(L, -2) == LUA_TSTRING) {
      std::size_t n = 0;
      const char* p = lua_tolstring(L, -1, &n);
      // The view points into the Lua string, which stays on the stack until the text has been
      // copied.
      found = std::string_view(p, n);
    }
  }
  if (!charge(run, found.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.text.assign(found); })) return raise(L, run);
  if (lua_istable(L, 2)) {
    lua_pushnil(L);
    // Pairs come in no set order, and each works on the text the earlier ones left. With a =
    // "{{b}}" and b = "x", the text "{{a}}" ends as "x" if a comes first and as "{{b}}" otherwise.
    while (lua_next(L, 2) != 0) {
      check_deadline(L);
      int kind = lua_type(L, -2);
      if (kind != LUA_TSTRING && kind != LUA_TNUMBER) {
        return luaL_error(L, "a T variable's name must be a string or a number, not %s", lua_typename(L, kind));
      }
      // The name is read from a copy of the key: lua_tolstring turns a number into a string in
      // place, which would confuse the next lua_next. The value is now at -2.
      lua_pushvalue(L, -2);
      std::size_t n = 0;
      const char* name = lua_tolstring(L, -1, &n);
      std::string_view name_view(name, n);
      bool fits = true;
      if (!guarded(run, [&] {
            std::string value;
            // A value of another type, such as a table, leaves its placeholder standing.
            if (!replacement(L, -2, value)) return;
            fits = replace_all(run, "{{" + std::string(name_view) + "}}", value);
          })) {
        return raise(L, run);
      }
      if (!fits) return raise_text(L, "not enough memory");
      // Drops the key's copy and the value; the key itself must stay for lua_next.
      lua_pop(L, 2);
    }
  }
  lua_pushlstring(L, run.text.data(), run.text.size());
  run.host.outside -= std::min(run.host.outside, run.text.size());
  return 1;
}

// Diag(after): returns the records diag::since gives for `after`, 0 when omitted, as an array of
// tables. Numbers and numeric strings are accepted if they are whole and within 0 to 2^64 - 1.
int l_diag(lua_State* L) {
  Run& run = current(L);
  std::uint64_t after = 0;
  if (!lua_isnoneornil(L, 1)) {
    int is_number = 0;
    if (lua_isinteger(L, 1) || lua_type(L, 1) == LUA_TSTRING) {
      lua_Integer n = lua_tointegerx(L, 1, &is_number);
      if (is_number && n >= 0) {
        after = static_cast<std::uint64_t>(n);
      } else if (!is_number && lua_type(L, 1) == LUA_TSTRING) {
        // Reached by strings that are no signed 64-bit integer. "10000000000000000000" is read as
        // the float 1e19, which is below 2^64 and accepted; "2.5" and "abc" are refused.
        lua_Number d = lua_tonumberx(L, 1, &is_number);
        if (!is_number || !(d >= 0 && d < 18446744073709551616.0) || d != std::floor(d)) {
          return luaL_argerror(L, 1, "number has no unsigned 64-bit integer representation");
        }
        after = static_cast<std::uint64_t>(d);
      } else {
        return luaL_argerror(L, 1, "number has no unsigned 64-bit integer representation");
      }
    } else if (lua_type(L, 1) == LUA_TNUMBER) {
      lua_Number d = lua_tonumber(L, 1);
      // Written as a negated range so that NaN, which fails every comparison, is refused too. The
      // bound must hold before the cast, which is undefined outside the target's range.
      if (!(d >= 0 && d < 18446744073709551616.0) || d != std::floor(d)) {
        return luaL_argerror(L, 1, "number has no unsigned 64-bit integer representation");
      }
      after = static_cast<std::uint64_t>(d);
    } else {
      return luaL_typeerror(L, 1, "number");
    }
  }
  if (!guarded(run, [&] {
        run.records = diag::since(after);
        std::size_t bytes = 0;
        for (const auto& r : run.records) {
          bytes += sizeof r + r.target.size() + r.message.size();
          for (const auto& [k, v] : r.fields) bytes += k.size() + v.size();
        }
        if (!charge(run, bytes)) {
          run.records.clear();
          run.failure = "not enough memory";
        } else {
          run.staged = bytes;
        }
      }) || !run.failure.empty()) {
    return raise(L, run);
  }
  lua_createtable(L, static_cast<int>(run.records.size()), 0);
  lua_Integer at = 0;
  for (const auto& r : run.records) {
    lua_createtable(L, 0, 8);
    lua_pushinteger(L, static_cast<lua_Integer>(r.seq));
    lua_setfield(L, -2, "seq");
    lua_pushinteger(L, static_cast<lua_Integer>(r.t_ms));
    lua_setfield(L, -2, "at");
    lua_pushlstring(L, r.level.data(), r.level.size());
    lua_setfield(L, -2, "level");
    lua_pushlstring(L, r.target.data(), r.target.size());
    lua_setfield(L, -2, "target");
    lua_pushlstring(L, r.message.data(), r.message.size());
    lua_setfield(L, -2, "msg");
    lua_pushinteger(L, static_cast<lua_Integer>(r.count));
    lua_setfield(L, -2, "repeats");
    // Without a session id the key is left out, so the script reads nil.
    if (r.sid) {
      lua_pushinteger(L, static_cast<lua_Integer>(*r.sid));
      lua_setfield(L, -2, "sid");
    }
    lua_createtable(L, 0, static_cast<int>(r.fields.size()));
    for (const auto& [name, value] : r.fields) {
      lua_pushlstring(L, name.data(), name.size());
      lua_pushlstring(L, value.data(), value.size());
      lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "fields");
    lua_rawseti(L, -2, ++at);
  }
  run.records.clear();
  release_staged(run);
  return 1;
}

// Copies of one feed under its lock; a poisoned lock becomes the script's error text.
bool copy_feed(Run& run, base::Locked<net::FeedStore>& feed, const char* unavailable,
               std::optional<std::string_view> one) {
  bool fine = guarded(run, [&] {
    run.pairs.clear();
    run.maybe.reset();
    // An empty failure is this function's sign of success, so it must start out empty.
    run.failure.clear();
    try {
      // The lock ends with this try block, before the copies are charged and before any Lua call.
      auto store = feed.lock();
      if (one) {
        if (auto it = store->find(std::string(*one)); it != store->end()) run.maybe = it->second;
      } else {
        run.pairs.assign(store->begin(), store->end());
      }
    } catch (const base::Panic&) {
      // Caught here and not left to guarded(), which would also record it as the run's panic.
      run.failure = unavailable;
      return;
    }
    std::size_t bytes = run.maybe ? run.maybe->size() : 0;
    for (const auto& [k, v] : run.pairs) bytes += k.size() + v.size();
    if (!charge(run, bytes)) {
      run.failure = "not enough memory";
    } else {
      run.staged = bytes;
    }
  });
  return fine && run.failure.empty();
}

// Gmcp(package) returns one package's decoded JSON, or nil when it is absent or does not decode.
// Without an argument it returns a table of all packages, where text that does not decode is kept
// as a plain string.
int l_gmcp(lua_State* L) {
  Run& run = current(L);
  std::optional<std::string_view> package = opt_text(L, 1);
  if (!copy_feed(run, *run.context.feeds.gmcp, "game data unavailable", package)) return raise(L, run);
  if (package) {
    if (!run.maybe || !push_json(L, *run.maybe)) lua_pushnil(L);
    release_staged(run);
    return 1;
  }
  lua_createtable(L, 0, static_cast<int>(run.pairs.size()));
  for (const auto& [name, text] : run.pairs) {
    lua_pushlstring(L, name.data(), name.size());
    if (!push_json(L, text)) lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
  }
  release_staged(run);
  return 1;
}

// Always copies the whole feed; the values stay strings and are not decoded.
int l_mssp(lua_State* L) {
  Run& run = current(L);
  if (!copy_feed(run, *run.context.feeds.mssp, "server data unavailable", std::nullopt)) return raise(L, run);
  lua_createtable(L, 0, static_cast<int>(run.pairs.size()));
  for (const auto& [name, value] : run.pairs) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
  }
  release_staged(run);
  return 1;
}

int l_get_var(lua_State* L) {
  Run& run = current(L);
  std::string_view name = arg_text(L, 1);
  // The lock is a temporary that ends with this statement, so the value is already in run.maybe,
  // and the lock released, when Lua is called.
  if (!guarded(run, [&] { run.maybe = run.context.vars.lock()->find(name); })) return raise(L, run);
  if (run.maybe) {
    lua_pushlstring(L, run.maybe->data(), run.maybe->size());
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int l_set_var(lua_State* L) {
  Run& run = current(L);
  std::string_view name = arg_text(L, 1);
  std::optional<std::string_view> value = opt_text(L, 2);
  if (!guarded(run, [&] {
        run.failure.clear();
        auto set = run.context.vars.lock()->set(name, value);
        // A refusal is carried out as text and raised after the lambda, once the lock and the
        // result object are destroyed; raising in here would jump over their destructors.
        if (!set) run.failure = set.error();
      }) || !run.failure.empty()) {
    return raise(L, run);
  }
  return 0;
}

}  // namespace

// Gmcp, Mssp and Diag are added only when the run's caps grant them; T, GetVar and SetVar are
// added for every run.
void add_data_api(lua_State* L, int globals, Run& run) {
  if (run.caps.gmcp) add_function(L, globals, Name::gmcp, &l_gmcp, run);
  if (run.caps.mssp) add_function(L, globals, Name::mssp, &l_mssp, run);
  add_function(L, globals, Name::t, &l_t, run);
  if (run.caps.diagnostics) add_function(L, globals, Name::diag, &l_diag, run);
  add_function(L, globals, Name::get_var, &l_get_var, run);
  add_function(L, globals, Name::set_var, &l_set_var, run);
}

}  // namespace script
