/*
 * Runs scripts through the real sandbox and checks what they can reach, how they are stopped and
 * what they leave behind. The fixture joins a session's store, variables and feeds with one script
 * state, which the runs of a test share, so globals and handlers pass from one run to the next.
 * Many tests follow a failing script with a plain one, to show that the state is still usable.
 * Where the default limits would get in the way, a test makes a state with longer ones, and
 * library behaviour is compared with a stock Lua interpreter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>
#include <sqlite3.h>

#include "base/work_budget.hpp"
#include "fixture.hpp"
#include "script/host.hpp"

namespace {

using script::Caps;
using script::ScriptOut;
using script_testing::HangGuard;

// The Session base is built before the state member, so the store, variables and feeds that
// context refers to exist first. GoogleTest makes a new fixture for each test, so nothing carries
// over between tests.
struct ScriptRun : ::testing::Test, script_testing::Session {
  script::State state = fresh_state();

  base::Result<ScriptOut> run(std::string_view code, Caps caps = Caps::all(),
                              const trigger::Matches* matches = nullptr,
                              std::optional<std::string_view> message = std::nullopt) {
    return script::run_inner(state, context, code, matches, caps, message, script::CodeJob{});
  }
  // Gives an empty string when the run succeeds, so a search for an expected message then finds
  // nothing and the expectation fails.
  std::string error_of(std::string_view code, Caps caps = Caps::all()) {
    auto r = run(code, caps);
    return r ? "" : r.error();
  }
  void expect_ok(std::string_view code, Caps caps = Caps::all()) {
    auto r = run(code, caps);
    EXPECT_TRUE(r) << code << "\n" << (r ? "" : r.error());
  }
  // Compares the whole queue, so an entry left over from the run before would fail this as surely
  // as an error would. It needs no more than Send, and it works while the session's variables are
  // poisoned.
  void expect_next_run_works() {
    auto r = run("Send('ok')");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->to_send, std::vector<std::string>{"ok"});
  }
};

// Lists a table's own keys by calling next directly, which passes by any __pairs or __index. The
// script sorts the names, joins them with spaces and hands them over through Send, so the run
// needs the send capability. Its working table is a local and does not show up in the listing of
// _G.
std::set<std::string> raw_keys(ScriptRun& t, std::string_view table) {
  std::string code = "local names = {} for k in next, " + std::string(table) +
                     " do names[#names + 1] = k end table.sort(names) Send(table.concat(names, ' '))";
  auto r = t.run(code);
  EXPECT_TRUE(r) << r.error();
  std::set<std::string> out;
  if (!r || r->to_send.empty()) return out;
  std::string all = r->to_send.front();
  // Splits at single spaces. For "abs acos" the first pass takes 0 to 3, the second starts at 4,
  // finds no space and takes the rest up to 8, and start becomes 9, which ends the loop.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find(' ', start);
    if (end == std::string::npos) end = all.size();
    out.insert(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The sets must be equal, so a new global or library function fails this test until it is listed
// here. The name message is absent because these runs are given none, while matches is there even
// without captures.
TEST_F(ScriptRun, SurfaceIsExactlyTheSandboxedLibraries) {
  // What a script sees of the globals outside the API of its run.
  EXPECT_EQ(raw_keys(*this, "_G"),
            (std::set<std::string>{"_G", "_VERSION", "assert", "error", "getmetatable", "ipairs", "math", "next",
                                   "pairs", "pcall", "print", "rawequal", "rawget", "rawlen", "rawset", "select",
                                   "setmetatable", "string", "table", "tonumber", "tostring", "type", "warn",
                                   "xpcall",
                                   // this run's API
                                   "Db", "DatabaseClose", "DatabaseExec", "DatabaseOpen", "DatabaseQuery", "Diag",
                                   "Echo", "EchoTo", "Emit", "Gag", "GetVar", "Gmcp", "Log", "Mssp", "Note", "On",
                                   "Panel", "Send", "SetVar", "SharedDb", "T", "matches"}));
  // Of the string functions in stock Lua 5.4, dump is the one not in this set.
  EXPECT_EQ(raw_keys(*this, "string"),
            (std::set<std::string>{"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match",
                                   "pack", "packsize", "rep", "reverse", "sub", "unpack", "upper"}));
  EXPECT_EQ(raw_keys(*this, "table"),
            (std::set<std::string>{"concat", "insert", "move", "pack", "remove", "sort", "unpack"}));
  // In stock Lua 5.4 atan2, cosh, sinh, tanh, pow, frexp, ldexp and log10 exist only when it is
  // built with LUA_COMPAT_MATHLIB, so a change of build options can show up here.
  EXPECT_EQ(raw_keys(*this, "math"),
            (std::set<std::string>{"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg", "exp", "floor",
                                   "fmod", "frexp", "huge", "ldexp", "log", "log10", "max", "maxinteger", "min",
                                   "mininteger", "modf", "pi", "pow", "rad", "random", "randomseed", "sin", "sinh",
                                   "sqrt", "tan", "tanh", "tointeger", "type", "ult"}));
  // All strings share one metatable. A script gets false in its place, yet method calls such as
  // ('abc'):upper() still go through it.
  expect_ok("assert(getmetatable('') == false) assert(('abc'):upper() == 'ABC')"
            "assert(not pcall(setmetatable, 'x', {}))");
}

TEST_F(ScriptRun, HostileScriptsEndWithTheirErrorAndTheNextRunWorks) {
  struct Row {
    const char* what;
    std::string code;
    // Parts of the message to look for, separated by '|'; finding one of them is enough.
    const char* error;
  } rows[] = {
      {"endless loop", "while true do end", "script exceeded its time limit"},
      {"pcall loop", "while true do pcall(function() while true do end end) end", "script exceeded its time limit"},
      {"pcall of error in a loop", "while true do pcall(error, 'x') end", "script exceeded its time limit"},
      {"xpcall handler", "xpcall(function() while true do end end, function() while true do end end) while true do end",
       "script exceeded its time limit"},
      {"xpcall loop", "while true do xpcall(function() while true do end end, function(e) return e end) end",
       "script exceeded its time limit"},
      {"__tostring of the error", "error(setmetatable({}, {__tostring = function() while true do end end}))",
       "(error object is a table value)"},
      {"__tostring by tostring", "tostring(setmetatable({}, {__tostring = function() while true do end end}))",
       "script exceeded its time limit"},
      {"__close", "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end",
       "script exceeded its time limit"},
      {"__gc", "setmetatable({}, {__gc = function() while true do end end})", "finalizers are not available"},
      {"find backtracking", "(('a'):rep(400)):find('a-a-a-b')", "script exceeded its time limit"},
      {"match backtracking", "(('a'):rep(400)):match('a-a-a-a-b')", "script exceeded its time limit"},
      {"gmatch backtracking", "for m in (('a'):rep(400)):gmatch('a-a-a-a-b') do end", "script exceeded its time limit"},
      {"gsub backtracking", "(('a'):rep(400)):gsub('a-a-a-a-b', '')", "script exceeded its time limit"},
      // One step of these compares megabytes: the clock must be read by the bytes, not the steps.
      {"back-reference over 4 MiB", "local s = ('a'):rep(4 * 2^20) s:find('^(.*)%1x')", "script exceeded its time limit"},
      {"set as long as the pattern", "local s = ('a'):rep(2^20) s:find('[' .. ('b'):rep(4 * 2^20) .. ']x')",
       "script exceeded its time limit"},
      {"plain find 2 MiB in 4 MiB",
       "local h = 'a' for i = 1, 22 do h = h .. h end local n = h:sub(1, 2 * 1024 * 1024) .. 'b' "
       "assert(h:find(n, 1, true) == nil) error('searched', 0)",
       "searched"},
      {"rep 2^40", "local s = ('x'):rep(2^40)", "resulting string too large|not enough memory"},
      {"huge gsub", "local s = ('x'):rep(100000):gsub('x', ('y'):rep(1000))", "not enough memory"},
      {"doubling string", "local s = 'x' while true do s = s .. s end", "not enough memory"},
      {"growing table", "local s, t = ('x'):rep(1000), {} for i = 1, 1e9 do t[i] = s .. i end", "not enough memory"},
      {"concat bomb", "local t = {} for i = 1, 200 do t[i] = ('x'):rep(100000) end table.concat(t):rep(10)",
       "not enough memory"},
      {"deep recursion", "local function f() return 1 + f() end f()",
       "stack overflow|not enough memory|script exceeded its time limit"},
      {"deep recursion through C", "local t = setmetatable({}, {__index = function(t, k) return t[k] end}) local x = t.x",
       "stack overflow"},
      // Library functions that loop in C over a count the script chooses.
      {"empty rep 2^62", "local a, b = string.rep('', 2^62), ('').rep('', 2^62, '') error('returned ' .. #a .. #b, 0)",
       "returned 00"},
      {"rep 2^62", "local s = ('x'):rep(2^62)", "resulting string too large"},
      {"rep of a separator 2^62", "local s = ('').rep('', 2^62, 'x')", "resulting string too large"},
      {"move 2^53", "table.move({}, 1, 2^53, 1, {})", "script exceeded its time limit"},
      {"insert under a huge __len", "table.insert(setmetatable({}, {__len = function() return 2^62 end}), 1, 'x')",
       "script exceeded its time limit"},
      {"remove under a huge __len", "table.remove(setmetatable({}, {__len = function() return 2^62 end}), 1)",
       "script exceeded its time limit"},
      {"sort through C metamethods",
       "table.sort(setmetatable({}, {__len = function() return 2^31 - 2 end, __index = tostring, __newindex = rawequal}))",
       "script exceeded its time limit"},
      {"concat through C metamethods",
       "table.concat(setmetatable({}, {__len = function() return 2^40 end, __index = rawlen}))",
       "script exceeded its time limit"},
      {"unpack through C metamethods", "table.unpack(setmetatable({}, {__index = rawlen}), 1, 999990)",
       "too many results to unpack|script exceeded its time limit"},
      {"pcall around C loops", "while true do pcall(table.move, {}, 1, 2^53, 1, {}) end", "script exceeded its time limit"},
      {"caught at the very end", "return pcall(table.move, {}, 1, 2^53, 1, {})", "script exceeded its time limit"},
      {"bytecode", "\x1bLua\x54\x00\x19\x93\r\n\x1a\n", "attempt to load a binary chunk"},
      {"coroutine", "coroutine.create(print)", "attempt to index a nil value (global 'coroutine')"},
      {"load", "load('return 1')", "attempt to call a nil value (global 'load')"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    {
      // Touching 16 MiB of fresh pages can take seconds on a loaded machine, so the memory rows run
      // in a state whose time limit they never meet: they end at the memory bound on any machine.
      std::string_view wanted = row.error;
      // A row counts as a memory row even when running out of memory is only one of its accepted
      // errors, as with deep recursion. The "searched" row joins them because it builds strings of
      // several megabytes and must reach its own error call, not the time limit.
      bool memory = wanted.find("not enough memory") != std::string_view::npos || wanted == "searched";
      // The guard has to outlast the limit of the state it watches. Memory rows run with a limit
      // of 60 seconds, so theirs is 120.
      HangGuard guard(row.what, std::chrono::seconds(memory ? 120 : 30));
      std::string error;
      if (memory) {
        auto patient = script::new_lua(script::RunLimits{std::chrono::seconds(60)});
        ASSERT_TRUE(patient);
        auto r = script::run_inner(*patient, context, row.code, nullptr, Caps::all(), std::nullopt, script::CodeJob{});
        error = r ? "" : r.error();
      } else {
        // Runs in the fixture's own state, so the check after the row meets whatever this script
        // left behind.
        error = error_of(row.code);
      }
      // Rows whose outcome depends on the machine's speed list each acceptable error.
      bool expected = false;
      // Tries each alternative in turn. When no further '|' is found, min turns npos into the
      // length, so the last piece runs to the end and start passes the length. For "returned 00"
      // that is one pass, with end at 11 and start then at 12.
      for (std::size_t start = 0; start <= wanted.size();) {
        std::size_t end = std::min(wanted.find('|', start), wanted.size());
        expected = expected || error.find(wanted.substr(start, end - start)) != std::string::npos;
        start = end + 1;
      }
      EXPECT_TRUE(expected) << error;
    }
    expect_next_run_works();
  }
}

// Setting a metatable is where the mode is examined: one that contains k is refused, even beside
// v. Weak values alone pass, and so does a __mode that is not a string, which Lua ignores.
TEST_F(ScriptRun, WeakKeysAreRefusedAndWeakValuesWork) {
  struct Row {
    const char* code;
    const char* error;  // empty: the run works
  } rows[] = {
      {"setmetatable({}, {__mode = 'k'})", "weak keys are not available to scripts"},
      {"setmetatable({}, {__mode = 'kv'})", "weak keys are not available to scripts"},
      // A chain of keys across two weak-key tables, which makes every collection quadratic.
      {"local a, b = setmetatable({}, {__mode = 'k'}), setmetatable({}, {__mode = 'k'})"
       " local k = {} for i = 1, 40000 do local n = {} if i % 2 == 0 then a[k] = n else b[k] = n end k = n end",
       "weak keys are not available to scripts"},
      {"local cache = setmetatable({}, {__mode = 'v'}) local v = {} cache.x = v assert(cache.x == v)"
       " assert(getmetatable(cache).__mode == 'v') setmetatable({}, {__mode = 42})",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    if (*row.error) {
      std::string error = error_of(row.code);
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    } else {
      expect_ok(row.code);
    }
  }
  expect_next_run_works();
}

// Lua reads `__mode` at every collection: a metatable given weak keys after setmetatable accepted it
// must not make its tables weak. Each case fills `weak` in one run; after a full collection between
// runs, the entries whose keys nothing else holds are still there.
TEST_F(ScriptRun, WeakKeysGivenLaterNeverTakeHold) {
  struct Row {
    const char* name;
    const char* code;
    // The chain adds one entry per step, odd steps to other and even steps to weak, so 20000 and
    // 20000 make 40000.
    int kept;  // entries `weak` (and `other`) still hold after the collection
  } rows[] = {
      {"assigned", "mt = {} weak = setmetatable({}, mt) mt.__mode = 'k' weak[{}] = true", 1},
      {"rawset", "mt = {} weak = setmetatable({}, mt) rawset(mt, '__mode', 'k') weak[{}] = true", 1},
      {"weak values made weak keys", "mt = {__mode = 'v'} weak = setmetatable({}, mt) mt.__mode = 'kv' weak[{}] = 1", 1},
      // The issue's chain, its tables made weak-keyed only after they were accepted.
      {"chain", "mt = {} weak, other = setmetatable({}, mt), setmetatable({}, mt) mt.__mode = 'k'"
                " local k = {} for i = 1, 40000 do local n = {} if i % 2 == 0 then weak[k] = n else other[k] = n end k = n end",
       40000},
  };
  // The chain takes its time to build under the sanitizers on a busy machine.
  auto roomy = script::new_lua(script::RunLimits{std::chrono::seconds(60)});
  ASSERT_TRUE(roomy) << roomy.error();
  // From here on run and error_of use the roomy state, because they read the member at each call.
  state = std::move(*roomy);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_ok(row.code);
    // The script's locals ended with its run, so now only the tables themselves hold the keys.
    // Were the keys weak, this collection would drop the entries and the count would be 0. In the
    // chain nothing outside holds the first key, so the whole chain would go with it.
    lua_gc(state.lua(), LUA_GCCOLLECT);
    // Counts in a run of its own, after the collection. Rows without a second table fall back to
    // an empty one, and other is cleared so that it cannot add to a later row's count. The script
    // must still be handed the same mt it set.
    auto counted = run("local n = 0 for _ in pairs(weak) do n = n + 1 end for _ in pairs(other or {}) do n = n + 1 end"
                       " Send(tostring(n)) assert(getmetatable(weak) == mt) other = nil");
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(counted->to_send, std::vector<std::string>{std::to_string(row.kept)});
    // Set again, the changed metatable is refused as it would have been at first.
    EXPECT_NE(error_of("setmetatable({}, mt)").find("weak keys are not available to scripts"), std::string::npos);
  }
  expect_next_run_works();
}

// Tables carry a copy of their metatable; what scripts see and do with metatables stays plain Lua's.
TEST_F(ScriptRun, MetatablesBehaveAsInLua) {
  // Each case checks itself with assert, so a wrong result surfaces as a failed run. They keep
  // their values in locals and can be reordered or extended freely.
  const char* cases[] = {
      // Classes: methods added to the class later are found through __index, which is the class itself.
      "local C = {} C.__index = C function C.new(x) return setmetatable({x = x}, C) end"
      " local o = C.new(2) function C:double() return self.x * 2 end"
      " assert(o:double() == 4) assert(getmetatable(o) == C) assert(rawequal(getmetatable(o), C))",
      // A metamethod added later reaches every table of that metatable at its next setmetatable.
      "local mt = {} local a = setmetatable({}, mt) mt.__tostring = function() return 'A' end"
      " local b = setmetatable({}, mt) assert(tostring(b) == 'A' and tostring(a) == 'A')",
      // Replaced, removed, and protected as plain Lua does.
      "local t = setmetatable({}, {__index = {x = 1}}) assert(t.x == 1) setmetatable(t, {__index = {x = 2}})"
      " assert(t.x == 2) setmetatable(t, nil) assert(t.x == nil and getmetatable(t) == nil)",
      "local t = setmetatable({}, {__metatable = 'locked'}) assert(getmetatable(t) == 'locked')"
      " assert(not pcall(setmetatable, t, {}))",
      // Inheritance, operators, and a metatable that is its own table.
      "local Base = {} Base.__index = Base function Base:name() return 'base' end"
      " local D = setmetatable({}, {__index = Base}) D.__index = D local d = setmetatable({}, D)"
      " assert(d:name() == 'base') local v = setmetatable({n = 1}, {__add = function(a, b) return a.n + b.n end,"
      " __eq = function() return true end, __len = function() return 7 end}) assert(v + v == 2 and #v == 7)"
      " local s = {} setmetatable(s, s) assert(getmetatable(s) == s)",
      "local cache = setmetatable({}, {__mode = 'v'}) cache[1] = {} assert(getmetatable(cache).__mode == 'v')",
  };
  for (const char* code : cases) expect_ok(code);
  // The weak-valued cache lets go of a value nothing else holds.
  expect_ok("cache = setmetatable({}, {__mode = 'v'}) cache[1] = {} cache[2] = 'kept'");
  // A full collection between the two runs, when the table made for cache[1] has no other holder.
  // The cache is a global so that it outlives the first run.
  lua_gc(state.lua(), LUA_GCCOLLECT);
  // Lua does not remove strings from weak tables, so cache[2] stays although nothing else refers
  // to it.
  expect_ok("assert(cache[1] == nil and cache[2] == 'kept')");
}

TEST_F(ScriptRun, SizeLimitIsExact) {
  // Two dashes and 65534 letters make 65536 bytes of a single comment, which compiles and does
  // nothing. The message below spells out both numbers, so changing max_code_bytes means changing
  // it too.
  std::string exact = "--" + std::string(script::max_code_bytes - 2, 'x');
  expect_ok(exact);
  EXPECT_EQ(error_of(exact + "x"), "script is too large (65537 bytes, limit 65536)");
}

TEST_F(ScriptRun, FailedRunDropsItsQueueAndKeepsWhatItDid) {
  // The error comes last, so the send, the variable, the handler and the global have all been made
  // by then. In the expected text the 1 before boom is the line within the script.
  std::string error = error_of("Send('x') SetVar('hp', 10) On('in', function() end) kept = 1 error('boom')");
  EXPECT_NE(error.find("src/script:1009:1: boom"), std::string::npos) << error;
  EXPECT_NE(error.find("stack traceback"), std::string::npos) << error;
  // SetVar takes effect at once and is not undone by the failure, and neither is the global
  // checked next. The queued send has no way out, since a failed result carries an error in place
  // of the queues.
  EXPECT_EQ(vars.lock()->find("hp"), "10");
  auto after = run("assert(kept == 1)");
  EXPECT_TRUE(after) << after.error();
  // The handler registered before the error does nothing, so this shows only that a delivery after
  // a failed run succeeds.
  auto delivered = script::deliver_input(state, context, Caps::all(), "in", "1");
  EXPECT_TRUE(delivered);
}

TEST_F(ScriptRun, CapabilitiesGateTheirFunctions) {
  Caps none;
  expect_ok("assert(Send == nil and Echo == nil and EchoTo == nil and Note == nil and Gmcp == nil and Mssp == nil"
            " and Diag == nil and Db == nil and SharedDb == nil and DatabaseOpen == nil and DatabaseExec == nil"
            " and DatabaseQuery == nil and DatabaseClose == nil)"
            "assert(T and Emit and On and Panel.on and Panel.send and Gag and Log and GetVar and SetVar)",
            none);
  EXPECT_NE(error_of("Send('x')", none).find("attempt to call a nil value (global 'Send')"), std::string::npos);
  // One capability on its own brings in its functions and no others: the database functions appear
  // while Send stays nil. Db and DatabaseOpen are the same function under two names.
  Caps storage;
  storage.storage = true;
  expect_ok("assert(Db == DatabaseOpen and SharedDb and DatabaseExec and Send == nil)", storage);
}

TEST_F(ScriptRun, ApiNeverOutlivesItsRun) {
  // Tries to carry the API into later runs in both ways: by copies under other names, which stay
  // in the globals, and by writing to the API names themselves. The checks that follow depend on
  // these globals, so this run has to come first.
  expect_ok("Send = Send kept_send = Send kept_db = Db('x') T = 'mine' matches = 1");
  // Each run installs new functions, so the name Send no longer refers to the one that was kept.
  expect_ok("assert(Send ~= kept_send)");
  // Within its run a script may remove an API global. The error comes from calling the kept copy,
  // which knows that its run is over.
  auto gone = run("assert(true) Send = nil assert(Send == nil) kept_send('x')");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("this function belonged to a script run that has ended"), std::string::npos);
  // A method called on a kept handle is tied to the run that made the handle and fails like a kept
  // function, although the table itself is still readable.
  auto method = run("kept_db:exec('SELECT 1 WHERE 0')");
  ASSERT_FALSE(method);
  EXPECT_NE(method.error().find("this function belonged to a script run that has ended"), std::string::npos);
  // The global forms only read the handle's fields.
  expect_ok("assert(DatabaseQuery(kept_db, 'SELECT 1 AS one')[1].one == 1)");
  expect_ok("setmetatable(_G, {__index = function() return 1 end})");
  expect_ok("assert(getmetatable(_G) == nil) assert(undefined_name == nil)");
  // A script cannot keep a global of its own under an API name.
  expect_ok("Send = 'mine' GetVar = 1 message = 2");
  // The raw read shows that T is stored in the globals table itself and does not come from a
  // metatable.
  expect_ok("assert(rawget(_G, 'T')) Send('still the API')", Caps::all());
  // The name message was set to 2 two runs earlier, yet a run without a message sees nil, so
  // nothing can pose as one.
  auto plain = run("assert(GetVar ~= 1 and message == nil)");
  EXPECT_TRUE(plain) << plain.error();
}

TEST_F(ScriptRun, MatchesAndMessageReachTheScript) {
  trigger::Matches m;
  m.groups = {"hp 10", "10"};
  m.named = {{"hp", "10"}};
  // Index 0 holds the whole match and 1 the first group, while named groups are fields of the same
  // table.
  auto r = run("assert(matches[0] == 'hp 10' and matches[1] == '10' and matches.hp == '10') Send('m')", Caps::all(), &m);
  EXPECT_TRUE(r) << r.error();
  expect_ok("assert(next(matches) == nil and message == nil)");
  // A JSON null arrives as a userdata, so a script can tell it from a missing field. An empty
  // array that came from JSON goes back as [], while an empty table made in the script becomes {}.
  auto msg = run("assert(message.a ~= nil and type(message.a) == 'userdata') Panel.send(message.list) Panel.send({})"
                 " Panel.send(message)",
                 Caps::all(), nullptr, R"({"a":null,"list":[]})");
  ASSERT_TRUE(msg) << msg.error();
  EXPECT_EQ(msg->panel_messages, (std::vector<std::string>{"[]", "{}", R"({"a":null,"list":[]})"}));
}

TEST_F(ScriptRun, HandlersRunOnlyWhenRegistered) {
  // With no handler registered a delivery is a success with nothing to send, not an error.
  auto none = script::deliver_input(state, context, Caps::all(), "in", "1");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->to_send.empty());
  auto panel = script::deliver_panel(state, context, Caps::all(), "1");
  ASSERT_TRUE(panel);
  // Two handlers are registered for one name, and the later one replaces the first: the delivery
  // sends "second 3" alone. The JSON payload reaches the handler as a Lua value, so m.n is the
  // number 3.
  expect_ok("On('in', function(m) Send('first ' .. m) end) On('in', function(m) Send('second ' .. m.n) end)"
            "Panel.on(function(m) Emit('out', m) end)");
  auto in = script::deliver_input(state, context, Caps::all(), "in", R"({"n":3})");
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->to_send, std::vector<std::string>{"second 3"});
  auto p = script::deliver_panel(state, context, Caps::all(), "[1,2]");
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->emits.size(), 1u);
  EXPECT_EQ(p->emits[0].json, "[1,2]");
}

TEST_F(ScriptRun, MemoryLimitHoldsAndTheStateRecovers) {
  state = script::new_lua(script::RunLimits{std::chrono::seconds(2)}).value();
  // The table is a global on purpose, so its strings are still held after the run has failed,
  // until the next script clears it.
  std::string error = error_of("local s = ('x'):rep(1000) big = {} for i = 1, 1e9 do big[i] = s .. i end");
  EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
  // Memory globals still hold keeps counting: drop it and the state works again.
  expect_ok("big = nil");
  expect_next_run_works();
  // What the API queues outside the interpreter counts as well.
  std::string queued = error_of("local s = ('x'):rep(8 * 1024 * 1024) for i = 1, 1000 do Send(s) end");
  EXPECT_NE(queued.find("not enough memory"), std::string::npos) << queued;
  expect_next_run_works();
}

TEST_F(ScriptRun, IdleStateStaysSmall) {
  expect_ok("Send('x') Echo('y')");
  EXPECT_LE(state.used(), 64u * 1024u);
}

TEST_F(ScriptRun, PanicInsideARunComesOutAfterTheCleanUp) {
  // Poison the session's variables the way a panicking holder would.
  try {
    // The guard is declared inside the try block so that it is destroyed while the exception
    // unwinds, and that is what poisons the variables. Released before the throw, it would leave
    // them usable.
    auto guard = vars.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // Reading a poisoned variable store is no script error: the panic passes through the interpreter
  // to the caller. The run after it must send only its own entry, so 'lost' may not linger in a
  // queue.
  EXPECT_THROW((void)run("Send('lost') GetVar('x')"), base::Panic);
  expect_next_run_works();
}

}  // namespace

namespace {

TEST_F(ScriptRun, EveryAllocationCanFailAndNothingIsLeftBroken) {
  state = script::new_lua(script::RunLimits{std::chrono::seconds(5)}).value();
  // Gives Gmcp and Mssp something to convert, so that their allocations are part of the sweep too.
  feeds.gmcp->lock()->insert({"Char.Vitals", R"({"hp":10,"list":[1,2,{"a":null}]})"});
  feeds.mssp->lock()->insert({"NAME", "Game"});
  ASSERT_TRUE(script::set_messages(state, {{"k", "{{a}} and {{b}}"}}));
  // Calls the API functions and the pattern functions once each or more, so a function added to
  // the API belongs here as well. The script runs again for each allocation, so it must bear
  // repetition: the table is created only if missing, and synchronous is off to spare waiting for
  // the disk.
  const std::string every_function = R"(
    Send('s') Echo('e') EchoTo('p', 'l') Note('n', 'red') Gag() Log('log')
    On('in', function() end) Panel.on(function() end)
    Emit('o', {1, {a = 'b'}}) Panel.send({x = {1, 2}})
    local t = T('k', {a = 1, b = 'two'})
    local d = Diag() local g = Gmcp() local one = Gmcp('Char.Vitals') local m = Mssp()
    SetVar('v', 'value') local v = GetVar('v')
    local db = Db('sweep') db:exec('PRAGMA synchronous = OFF') local same = DatabaseOpen('sweep') local shared = SharedDb('sweep')
    db:exec('CREATE TABLE IF NOT EXISTS t(a, b)')
    db:exec('INSERT INTO t VALUES(?1, ?2)', {1, 'x'})
    local rows = db:query('SELECT a, b FROM t LIMIT 3') local first = db:one('SELECT a FROM t')
    DatabaseExec(same, 'DELETE FROM t WHERE a > 5') DatabaseQuery(shared, 'SELECT 1 AS one')
    DatabaseClose(shared) db:close()
    local s = ('x'):rep(10) local f = s:find('x+', 2) local g2 = s:gsub('x', '%0y') for w in s:gmatch('x') do end
  )";
  // Without a forced failure the script must succeed, or the errors seen in the sweep would prove
  // nothing.
  auto clean = run(every_function);
  ASSERT_TRUE(clean) << clean.error();
  std::uint64_t swept = 0;
  // Run k has its kth allocation refused, and the sweep ends with the first run that finishes
  // before its failure point. If a run made 500 allocations, k = 501 would be the last.
  for (std::uint64_t k = 1;; ++k) {
    swept = k;
    state.fail_allocation(k);
    auto r = run(every_function);
    // Has to be read before the next line disarms the failure, and that has to happen before the
    // checks, which allocate as well.
    bool reached = state.host().fail_in == 0;
    state.fail_allocation(0);
    // A refused allocation does not have to fail the run, so only the errors are examined. The
    // second accepted message is Lua's own, for a failure inside the message handler.
    if (!r) {
      const std::string& e = r.error();
      EXPECT_TRUE(e.find("not enough memory") != std::string::npos || e.find("error in error handling") != std::string::npos)
          << "allocation " << k << ": " << e;
    }
    // Nothing stays locked or borrowed, and the state still works.
    EXPECT_FALSE(vars.poisoned());
    { auto v = vars.lock(); }
    EXPECT_TRUE(store.exec("sweep", false, "SELECT 1 WHERE 0", {})) << k;
    // Given a null statement, SQLite returns the connection's first prepared statement, so a null
    // result means that each one has been finalized.
    EXPECT_EQ(sqlite3_next_stmt(store.connection("sweep", false), nullptr), nullptr);
    expect_next_run_works();
    // Comes after the checks, so the last run, which met no failure, goes through them as well.
    if (!reached) break;
    ASSERT_LT(k, 100000u) << "the sweep never ran out of allocations";
  }
  // Guards against a sweep that ends at once because the failures were never armed.
  EXPECT_GT(swept, 100u);
}

}  // namespace

namespace {

// What a chunk returns (or the error it raised) as one text, so two interpreters can be compared.
std::string wrapped(std::string_view body) {
  // Only the first three results are compared. Success with a single value x reads
  // "true|x|nil|nil", and an error reads "false|", its message and two nils.
  return "local ok, a, b, c = pcall(function() " + std::string(body) +
         " end) return tostring(ok) .. '|' .. tostring(a) .. '|' .. tostring(b) .. '|' .. tostring(c)";
}

// Opens a new interpreter for each body, so globals set by one case cannot reach the next. The
// result is copied into out before lua_close, which frees the string behind the pointer.
std::string in_stock_lua(std::string_view body) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string code = wrapped(body);
  std::string out;
  if (luaL_loadbufferx(L, code.data(), code.size(), "@src/script:1009", "t") != LUA_OK ||
      lua_pcall(L, 0, 1, 0) != LUA_OK) {
    out = std::string("stock failed: ") + lua_tostring(L, -1);
  } else {
    out = lua_tostring(L, -1);
  }
  lua_close(L);
  return out;
}

TEST_F(ScriptRun, LibraryLoopsGiveTheStockResultsAndMessages) {
  // The two results must match as text, so a body should not return a table or a function, whose
  // tostring is an address that differs between interpreters. Several cases exist for their error
  // message alone.
  const char* cases[] = {
      "return ('ab'):rep(3), ('ab'):rep(3, ', '), ('x'):rep(0)",
      "return ('ab'):rep(1, 'sep'), (''):rep(3, 'ab'), ('x'):rep(-5, 'y')",
      "return ('ab'):rep(2^31)",
      "return ('x'):rep('many')",
      "local t = {1, 2, 3} table.insert(t, 'x') table.insert(t, 1, 'y') table.insert(t, 6, 'z') return table.concat(t, ',')",
      "table.insert({1}, 4, 'x')",
      "table.insert({1}, 0, 'x')",
      "table.insert({}, 1, 2, 3)",
      "table.insert(nil, 1)",
      "local t = {1, 2, 3} return table.remove(t), table.remove(t, 1), table.concat(t, ',')",
      "local t = {} return table.remove(t), table.remove(t, 0), table.remove(t, 1), #t",
      "table.remove({1, 2}, 5)",
      "local t = {1, 2, 3, 4, 5} table.move(t, 1, 3, 3) return table.concat(t, ',')",
      "local t = {1, 2, 3, 4, 5} table.move(t, 2, 5, 1) return table.concat(t, ',')",
      "local t = table.move({1, 2, 3}, 1, 3, 2, {9}) return table.concat(t, ','), select('#', table.move({}, 3, 1, 1))",
      "table.move({}, -1, math.maxinteger, 1)",
      "table.move({}, 1, 3, math.maxinteger - 1)",
      "return table.concat({1, 'b', 3.5}, '-'), table.concat({1, 2, 3}, '', 2, 3), table.concat({}, 'x')",
      "return table.concat({1, {}, 3})",
      "return table.concat({1, 2}, ',', 3, 2), table.concat('abc')",
      "return table.unpack({1, 2, 3}), select('#', table.unpack({1, 2, 3}, 2)), select('#', table.unpack({}, 3, 1))",
      "return table.unpack({1, 2, 3}, -1, 1)",
      "return table.unpack({}, 1, 1e8)",
      "return table.unpack({}, math.mininteger, math.maxinteger)",
      "local t = {5, 3, 9, 1, 7, 3} table.sort(t) return table.concat(t, ',')",
      "local t = {'b', 'c', 'a'} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',')",
      "local t = {} for i = 1, 50 do t[i] = (i * 37) % 11 end table.sort(t, function() return true end)",
      "table.sort({3, 'a', 1})",
      "table.sort({3, 2, 1}, 'down')",
      "table.sort(setmetatable({}, {__len = function() return 2^31 end}))",
      "local p = setmetatable({}, {__len = function() return 3 end, __index = function(_, i) return 4 - i end,"
      " __newindex = function(_, i, v) rawset(_G, 'seen' .. i, v) end}) table.sort(p) return seen1, seen2, seen3",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    // The wrapped text ends in a return, so it is put into a function of its own whose value goes
    // to Send.
    auto ours = run("Send((function() " + wrapped(body) + " end)())");
    ASSERT_TRUE(ours) << ours.error();
    ASSERT_EQ(ours->to_send.size(), 1u);
    EXPECT_EQ(ours->to_send[0], in_stock_lua(body));
  }
  // Large sorts stay sorted whatever the input's order.
  state = script::new_lua(script::RunLimits{std::chrono::seconds(20)}).value();
  // Sorts scrambled, ascending, descending and equal input. The scrambled values lie between 0 and
  // 10006, so 20000 of them must contain repeats. The second sort starts from the ascending result
  // and has to reverse it.
  expect_ok(R"(
    local function check(t, less)
      for i = 2, #t do assert(not less(t[i], t[i - 1]), i) end
    end
    local lt = function(a, b) return a < b end
    for _, make in ipairs({function(i) return (i * 7919) % 10007 end, function(i) return i end,
                           function(i) return -i end, function() return 1 end}) do
      local t = {} for i = 1, 20000 do t[i] = make(i) end
      table.sort(t) check(t, lt)
      table.sort(t, function(a, b) return a > b end) check(t, function(a, b) return a > b end)
    end
  )");
}

TEST_F(ScriptRun, CostlyCallsEndTheRunAtItsDeadline) {
  struct Row {
    const char* what;
    const char* code;  // ends only at the time limit
    const char* once;  // one of its costly calls
  } rows[] = {
      {"upper of 4 MiB", "local s = ('x'):rep(4 * 2^20) while true do local t = s:upper() end",
       "local s = ('x'):rep(4 * 2^20) local t = s:upper()"},
      {"concatenations of 4 MiB", "local s = ('x'):rep(4 * 2^20) local i = 0 while true do i = i + 1 local t = s .. i end",
       "local s = ('x'):rep(4 * 2^20) local t = s .. 1"},
      {"caught each time", "local s = ('x'):rep(4 * 2^20) while true do pcall(string.upper, s) end",
       "local s = ('x'):rep(4 * 2^20) pcall(string.upper, s)"},
      {"7 MB blobs in SQL", "local d = Db('costly') while true do d:one('SELECT length(hex(randomblob(7000000))) AS n') end",
       "Db('costly'):one('SELECT length(hex(randomblob(7000000))) AS n')"},
      {"4 MB rows written", "local d = Db('costly') d:exec('CREATE TABLE IF NOT EXISTS b(x)') local blob = ('x'):rep(4 * 2^20)"
                            " while true do d:exec('DELETE FROM b') d:exec('INSERT INTO b VALUES(?1)', {blob}) end",
       "local d = Db('costly') d:exec('CREATE TABLE IF NOT EXISTS b(x)') local blob = ('x'):rep(4 * 2^20)"
       " d:exec('DELETE FROM b') d:exec('INSERT INTO b VALUES(?1)', {blob})"},
      {"10 MB per row of a recursive query",
       "Db('costly'):one('WITH RECURSIVE n(i, b) AS (SELECT 1, randomblob(10000000) UNION ALL SELECT i + 1, "
       "randomblob(10000000) FROM n) SELECT count(*) AS c FROM n')",
       "Db('costly'):one('WITH RECURSIVE n(i, b) AS (SELECT 1, randomblob(10000000) UNION ALL SELECT i + 1, "
       "randomblob(10000000) FROM n WHERE i < 2) SELECT count(*) AS c FROM n')"},
  };
  // What one costly call takes on this machine, read before and after each row: a run may go past
  // its 100 ms by a call or two, never by the hundreds of calls that used to hold the session. Both are
  // the thread's processor time, as the run's limit is.
  auto roomy = script::new_lua(script::RunLimits{std::chrono::seconds(60)});
  ASSERT_TRUE(roomy) << roomy.error();
  // Measures in the state with the long limit, so a slow call is timed to its end and not cut off.
  // Both states share one context and thus one database, which is why the scripts create their
  // tables only if missing.
  auto time_once = [&](const char* code) {
    auto started = base::thread_time();
    auto r = script::run_inner(*roomy, context, code, nullptr, Caps::all(), std::nullopt, script::CodeJob{});
    EXPECT_TRUE(r) << code << "\n" << (r ? "" : r.error());
    return base::thread_time() - started;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    {
      auto once_before = time_once(row.once);
      HangGuard guard(row.what, std::chrono::seconds(60));
      auto started = base::thread_time();
      std::string error = error_of(row.code);
      auto took = base::thread_time() - started;
      EXPECT_NE(error.find("script exceeded its time limit"), std::string::npos) << error;
      // Takes the slower of two measurements, one on each side of the run, in case the machine's
      // speed changes meanwhile.
      auto once = std::max(once_before, time_once(row.once));
      // Scales with the machine: where one call takes 8 ms the run may use 100 + 80 = 180 ms.
      EXPECT_LT(took, std::chrono::milliseconds(100) + 10 * once)
          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, one call "
          << std::chrono::duration_cast<std::chrono::milliseconds>(once).count() << " ms";
    }
    expect_next_run_works();
  }
}

TEST_F(ScriptRun, EveryQueuedEntryCountsAgainstTheBudget) {
  // With five seconds to spare the loops reach the memory bound first, which is the error looked
  // for.
  state = script::new_lua(script::RunLimits{std::chrono::seconds(5)}).value();
  // The entries are empty or tiny, so it is the cost charged per entry, not the text in it, that
  // must stop 300000 of them.
  for (const char* code : {"for i = 1, 300000 do Send('') end", "for i = 1, 300000 do Echo('') end",
                           "for i = 1, 300000 do Note('') end", "for i = 1, 300000 do Panel.send(1) end"}) {
    SCOPED_TRACE(code);
    std::string error = error_of(code);
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    expect_next_run_works();
  }
  // A long but sane queue still fits.
  auto many = run("for i = 1, 10000 do Send('') end");
  ASSERT_TRUE(many) << many.error();
  // The full count shows that entries are neither dropped nor merged on the way, even though they
  // are all alike.
  EXPECT_EQ(many->to_send.size(), 10000u);
}

}  // namespace
