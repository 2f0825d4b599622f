/*
 * Runs short Lua chunks through script::run_inner and checks what the script API does with them.
 * Much of the checking happens in Lua: a failed assert makes the run fail, so a successful run
 * means that its asserts held. The C++ side then looks at what a script can't see, such as the
 * queued output, the variables' dirty flag and the database files on disk. Runs within one test
 * usually share a Lua state, and share variables, feeds and databases through the Session base, so
 * their order matters.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "diag/ring.hpp"
#include "fixture.hpp"

namespace {

using script::Caps;

// Session is a base class, so what it sets up exists before state is created and is destroyed
// after it.
struct Api : ::testing::Test, script_testing::Session {
  // A sanitised build works several times slower than the program: room for the runs that make and
  // sync database files.
  script::State state = script::new_lua(script::RunLimits{std::chrono::seconds(2)}).value();

  // Uses the fixture's state each time, so a later run in the same test works with what earlier
  // ones left in the variables and databases.
  base::Result<script::ScriptOut> run(std::string_view code, Caps caps = Caps::all()) {
    return script::run_inner(state, context, code, nullptr, caps, std::nullopt, script::CodeJob{});
  }
};

// The error is a fragment to be found in the message, not the whole of it.
struct Row {
  const char* code;
  const char* error;  // empty: the run succeeds (its asserts hold)
};

// Runs the rows in order in one state, and carries on after a mismatch so that one pass shows them
// all. A row that should fail but succeeds is caught too, because its fragment can't be found in
// an empty message.
void check_rows(Api& t, const std::vector<Row>& rows, Caps caps = Caps::all()) {
  for (const auto& row : rows) {
    auto r = t.run(row.code, caps);
    std::string got = r ? "" : r.error();
    if (std::string_view(row.error).empty()) {
      EXPECT_EQ(got, "") << row.code;
    } else {
      EXPECT_NE(got.find(row.error), std::string::npos) << row.code << "\n" << got;
    }
  }
}

// Several rows sit in pairs on either side of a limit. An emitted string gains two quotes as JSON,
// so 65,534 characters make 65,536 bytes and pass, while one more fails. The loop of 126 steps
// adds to an outer table and gives 127 levels, which is allowed; 127 steps give 128. The table
// doubled 60 times contains no cycle and takes little memory, but written out it would have 2^60
// leaves, so the size limit has to stop it during writing.
TEST_F(Api, ArgumentsOfEveryFunction) {
  // Some rows fix how values are read. Colour names ignore case and outer spaces, but a doubled
  // inner space is not forgiven. T fills {{who}} but leaves {{ who }} alone, prints 2.0 as 2, and
  // keeps a placeholder whose value is a table. Variable names are trimmed for both reading and
  // writing; an overlong name is an error in SetVar but simply nil in GetVar. The T row that runs
  // out of memory would put 15,000 bytes in each of 3,000 places, 45 MB in all.
  check_rows(*this, {
      // Text arguments take strings and numbers; anything else names its position.
      {"Send(5) Send(2.5) Send('')", ""},
      {"Send()", "bad argument #1 to 'Send' (string expected, got no value)"},
      {"Send({})", "bad argument #1 to 'Send' (string expected, got table)"},
      {"Send('\\xff')", "bad argument #1 to 'Send' (text must be valid UTF-8)"},
      {"Echo(true)", "bad argument #1 to 'Echo' (string expected, got boolean)"},
      {"EchoTo('pane')", "bad argument #2 to 'EchoTo' (string expected, got no value)"},
      {"Note('x', {})", "bad argument #2 to 'Note' (string expected, got table)"},
      {"Note('x', 3)", "no colour called \"3\""},
      {"Note('x', 'bright  red')", "no colour called \"bright  red\""},
      {"Note('x', ' Bright Red ') Note('x', nil) Note('x', 'Purple') Note('x', 'gray')", ""},
      {"Log({})", "bad argument #1 to 'Log' (string expected, got table)"},
      {"Log('from a script')", ""},
      {"Gag(1, 2, 3)", ""},
      {"On('x')", "bad argument #2 to 'On' (function expected, got no value)"},
      {"On(nil, print)", "bad argument #1 to 'On' (string expected, got nil)"},
      {"Panel.on('x')", "bad argument #1 to 'on' (function expected, got string)"},
      {"Emit()", "bad argument #1 to 'Emit' (string expected, got no value)"},
      {"Emit('o', print)", "that is not something that can be emitted: a function value has no JSON form"},
      {"local t = {} t.t = t Emit('o', t)", "that is not something that can be emitted: a table contains itself"},
      {"Emit('o', {[true] = 1})", "that is not something that can be emitted: table keys must be strings"},
      {"Emit('o', ('x'):rep(65535))", "that message is too large to emit"},
      {"Emit('o', ('x'):rep(65534))", ""},
      {"local a = {} for i = 1, 60 do a = {a, a} end Emit('o', a)", "that message is too large to emit"},
      {"for i = 1, 64 do Emit('o', i) end", ""},
      {"for i = 1, 65 do Emit('o', i) end", "too many emits from one run"},
      {"Panel.send(print)", "that is not something a panel can be sent: a function value has no JSON form"},
      {"Panel.send(('x'):rep(70000))", "that message is too large to send to a panel"},
      {"local deep = {} local t = deep for i = 1, 127 do t[1] = {} t = t[1] end Panel.send(deep)",
       "that is not something a panel can be sent: tables are nested more than 127 levels deep"},
      {"local deep = {} local t = deep for i = 1, 126 do t[1] = {} t = t[1] end Panel.send(deep)", ""},
      {"T()", "bad argument #1 to 'T' (string expected, got no value)"},
      {"T('k', 5)", "bad argument #2 to 'T' (table expected, got number)"},
      {"T('{{a}}', {[true] = 1})", "a T variable's name must be a string or a number, not boolean"},
      {"assert(T('{{who}} and {{who}}, {{ who }}', {who = 'Ann'}) == 'Ann and Ann, {{ who }}')", ""},
      {"assert(T('{{n}} {{f}} {{w}} {{ok}} {{t}}', {n = 3, f = 2.5, w = 2.0, ok = true, t = {}}) == '3 2.5 2 true {{t}}')",
       ""},
      {"assert(T('{{1}}', {'one'}) == 'one')", ""},
      {"assert(T('{{x}}', {x = 1e300}):find('e') == nil)", ""},
      {"local s = '{{a}}' .. ('x'):rep(1000) local v = {} for i = 1, 30 do v['a'] = '{{a}}{{a}}' end "
       "T(('{{a}}'):rep(3000), {a = ('{{a}}'):rep(3000)})",
       "not enough memory"},
      {"Diag(-1)", "bad argument #1 to 'Diag' (number has no unsigned 64-bit integer representation)"},
      {"Diag(1.5)", "bad argument #1 to 'Diag' (number has no unsigned 64-bit integer representation)"},
      {"Diag({})", "bad argument #1 to 'Diag' (number expected, got table)"},
      {"Diag('abc')", "bad argument #1 to 'Diag' (number has no unsigned 64-bit integer representation)"},
      {"assert(type(Diag()) == 'table' and type(Diag(0)) == 'table' and type(Diag('5')) == 'table')", ""},
      {"Gmcp({})", "bad argument #1 to 'Gmcp' (string expected, got table)"},
      {"assert(next(Mssp(1, 2)) == nil)", ""},
      {"GetVar()", "bad argument #1 to 'GetVar' (string expected, got no value)"},
      {"SetVar('x', true)", "bad argument #2 to 'SetVar' (string expected, got boolean)"},
      {"SetVar('   ', '1')", "a variable needs a name"},
      {"SetVar(('n'):rep(65), '1')", "that variable name is too long (limit 64)"},
      {"SetVar('big', ('v'):rep(65537))", "that value is too long (limit 65536 bytes)"},
      {"SetVar('big', ('v'):rep(65536)) assert(#GetVar('big') == 65536)", ""},
      {"SetVar(' hp ', 5) assert(GetVar('hp') == '5' and GetVar('  hp') == '5') SetVar('hp', nil) "
       "assert(GetVar('hp') == nil)",
       ""},
      {"assert(GetVar(('n'):rep(65)) == nil)", ""},
      {"Db()", "bad argument #1 to 'Db' (string expected, got no value)"},
      {"DatabaseExec()", "bad argument #1 to 'DatabaseExec' (table expected, got no value)"},
      {"DatabaseExec(Db('x'))", "bad argument #2 to 'DatabaseExec' (string expected, got no value)"},
      {"Db('x'):exec('SELECT 1 WHERE 0', 5)", "bad argument #2 to 'exec' (table expected, got number)"},
      {"DatabaseExec({}, 'SELECT 1')", "a database handle's name must be a string, not nil"},
      {"Db('x'):exec('SELECT ?1', {print})",
       "a database parameter must be a string, number, boolean or nil, not function"},
      {"Db('x'):exec('SELECT ?1', {{}})", "a database parameter must be a string, number, boolean or nil, not table"},
      {"DatabaseClose()", "bad argument #1 to 'DatabaseClose' (table expected, got no value)"},
  });
}

TEST_F(Api, OutputIsQueuedInCallOrder) {
  auto r = run("Send('a') Echo('e') Note('n') Note('c', 'bright red') for i = 1, 1001 do EchoTo('p', i) end Gag()"
               " Panel.send({1, 2}) Emit('o') Emit('t', {}) Emit('u', {1, 2})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->to_send, std::vector<std::string>{"a"});
  ASSERT_EQ(r->injected.size(), 3u);
  EXPECT_EQ(r->injected[1], (script::Injected{"n", true, std::nullopt}));
  EXPECT_EQ(r->injected[2], (script::Injected{"c", true, std::uint8_t{9}}));
  // The loop sends 1,001 lines to the pane: the one past the limit is dropped and the run still
  // succeeds, unlike too many emits, which are an error.
  EXPECT_EQ(r->pane_lines.size(), 1000u);
  EXPECT_TRUE(r->gagged);
  EXPECT_EQ(r->panel_messages, std::vector<std::string>{"[1,2]"});
  ASSERT_EQ(r->emits.size(), 3u);
  // With no payload the JSON is null, while an empty Lua table is written as an object. Only an
  // empty table that came from a JSON array is written as [], as the game data test shows.
  EXPECT_EQ(r->emits[0].json, "null");
  EXPECT_EQ(r->emits[1].json, "{}");
  EXPECT_EQ(r->emits[2].json, "[1,2]");
  // Moves the result out of r, so every check on r itself has to come before this line.
  auto resolved = std::move(*r).resolve();
  EXPECT_EQ(resolved.injected[0], script::plain_line("e", false));
  // A note without a colour is drawn dim; one with a colour gets that colour as its foreground
  // instead.
  EXPECT_TRUE(resolved.injected[1].spans[0].style.dim);
  EXPECT_EQ(resolved.injected[2].spans[0].style.fg, model::Color(model::IndexedColor{9}));
}

TEST_F(Api, CapabilitiesOffLeaveTheirFunctionsNil) {
  struct Off {
    // A pointer to member lets one loop switch off each capability in turn.
    bool Caps::*flag;
    std::vector<const char*> names;
  } table[] = {
      {&Caps::send, {"Send"}},
      {&Caps::echo, {"Echo", "EchoTo", "Note"}},
      {&Caps::gmcp, {"Gmcp"}},
      {&Caps::mssp, {"Mssp"}},
      {&Caps::diagnostics, {"Diag"}},
      {&Caps::storage, {"Db", "SharedDb", "DatabaseOpen", "DatabaseExec", "DatabaseQuery", "DatabaseClose"}},
  };
  for (const auto& off : table) {
    // Starts from the full set each time, so a missing function can only be due to the one flag
    // turned off.
    Caps caps = Caps::all();
    caps.*(off.flag) = false;
    for (const char* name : off.names) {
      auto r = run(std::string("assert(") + name + " == nil)", caps);
      EXPECT_TRUE(r) << name << (r ? "" : r.error());
    }
  }
}

TEST_F(Api, GameDataIsCopiedAndConverted) {
  // The entries cover the conversions. A null becomes a light userdata value, so its key stays
  // present in the table. Empty and Broken aren't valid JSON: asked for by name they give nil, but
  // in the full listing they appear as raw text. The last number is 2^64 - 1, too large for Lua's
  // signed 64-bit integers, so it arrives as a float.
  feeds.gmcp->lock()->insert({{"Char.Vitals", R"({"hp":10,"mp":null,"flags":[]})"},
                              {"Empty", ""},
                              {"Broken", "[1,2"},
                              {"Numbers", "[1.0, -3, 18446744073709551615]"}});
  feeds.mssp->lock()->insert({{"NAME", "Game"}});
  auto r = run(R"(
    local v = Gmcp('Char.Vitals')
    assert(v.hp == 10 and math.type(v.hp) == 'integer' and v.mp ~= nil and type(v.mp) == 'userdata')
    assert(next(v.flags) == nil)
    Panel.send(v.flags)
    assert(Gmcp('char.vitals') == nil and Gmcp(' Char.Vitals') == nil and Gmcp('Missing') == nil)
    assert(Gmcp('Empty') == nil and Gmcp('Broken') == nil)
    local all = Gmcp()
    assert(all.Empty == '' and all.Broken == '[1,2' and all['Char.Vitals'].hp == 10)
    local n = Gmcp('Numbers')
    assert(math.type(n[1]) == 'float' and n[2] == -3 and math.type(n[3]) == 'float')
    assert(Mssp().NAME == 'Game')
    Db('x'):exec('SELECT ?1', {v.mp})
  )");
  // The run is meant to fail at its last statement, where the null is bound as a database
  // parameter. Finding that statement's message shows that the asserts before it passed.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not lightuserdata"), std::string::npos) << r.error();
  // The failed run above returned an error and no output, so the empty array is sent again in a
  // run that succeeds.
  auto flags = run("Panel.send(Gmcp('Char.Vitals').flags)");
  ASSERT_TRUE(flags) << flags.error();
  EXPECT_EQ(flags->panel_messages, std::vector<std::string>{"[]"});
}

TEST_F(Api, PoisonedFeedsAreScriptErrors) {
  // Throwing while the guard is alive makes its destructor run during unwinding, and that is what
  // poisons the lock.
  for (auto* store : {feeds.gmcp.get(), feeds.mssp.get()}) {
    try {
      auto guard = store->lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }
  auto g = run("local ok, e = pcall(Gmcp) assert(not ok and e == 'game data unavailable')"
               "ok, e = pcall(Mssp) assert(not ok and e == 'server data unavailable')");
  EXPECT_TRUE(g) << g.error();
}

TEST_F(Api, VariableLimitsAtAndPastTheirBounds) {
  {
    // The guard lives only in this block, so the variables are unlocked again before a script
    // needs them.
    auto v = vars.lock();
    // Fills the world to exactly its limit of 500, so the next new name is one too many.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(v->set("v" + std::to_string(i), "x"));
    v->dirty = false;
  }
  // Changing a variable that already exists is still allowed at the limit, since it adds none.
  auto existing = run("SetVar('v1', 'y') SetVar('v1', 'y')");
  EXPECT_TRUE(existing);
  auto more = run("SetVar('new', 'y')");
  ASSERT_FALSE(more);
  EXPECT_NE(more.error().find("this world already has 500 variables"), std::string::npos);
  // The flag comes from the change to v1, because the refused variable stored nothing.
  EXPECT_TRUE(vars.lock()->dirty);
  vars.lock()->dirty = false;
  // Removing a variable that isn't there, or setting v2 to the x it already holds, changes nothing
  // and so must not mark the variables dirty.
  EXPECT_TRUE(run("SetVar('absent', nil) SetVar('v2', 'x')"));
  EXPECT_FALSE(vars.lock()->dirty);
}

TEST_F(Api, DiagnosticsReadTheRing) {
  // The same entry twice in a row becomes one entry with repeats at 2. The script looks at the
  // newest entry, so nothing else may be recorded between here and its Diag call. Passing that
  // entry's seq to Diag asks only for later ones, so the list is empty.
  diag::record(diag::Entry{"WARN", "brask::test", "api test event", {{"k", "v"}}, std::nullopt});
  diag::record(diag::Entry{"WARN", "brask::test", "api test event", {{"k", "v"}}, std::nullopt});
  auto r = run(R"(
    local all = Diag()
    local last = all[#all]
    assert(last.msg == 'api test event' and last.repeats == 2 and last.level == 'WARN' and last.sid == nil)
    assert(last.fields.k == 'v' and last.target == 'brask::test' and math.type(last.at) == 'integer')
    assert(#Diag(last.seq) == 0)
  )");
  EXPECT_TRUE(r) << r.error();
}

TEST_F(Api, TranslationsComeFromThePluginsMessages) {
  // Messages belong to the Lua state. A key with no message is used as the template itself, so
  // T('missing') gives back missing.
  ASSERT_TRUE(script::set_messages(state, {{"hello", "Hallo {{who}}"}, {"n", "{{n}} Dinge"}}));
  auto r = run("assert(T('hello', {who = 'Ann'}) == 'Hallo Ann' and T('missing') == 'missing' and T(5) == '5')");
  EXPECT_TRUE(r) << r.error();
}

TEST_F(Api, DatabasesThroughLua) {
  // Booleans are stored as 1 and 0, and the string '3' stays text. NULL columns are left out of a
  // row, so a row of NULLs is an empty table, while no row at all is nil. When two columns share a
  // name the later one wins, even if it is NULL. The list {1, nil, 3} counts as one parameter,
  // because counting stops at the first nil. shared = 0 opens the shared database, since 0 is true
  // in Lua. Closing a handle twice does no harm.
  auto r = run(R"(
    local d = Db(' notes ')
    assert(d.name == ' notes ' and d.shared == false and getmetatable(d).__index.one)
    assert(d:exec('CREATE TABLE t(a, b)') == 0)
    assert(d:exec('INSERT INTO t VALUES(?1, ?2)', {true, false}) == 1)
    assert(DatabaseExec(d, 'INSERT INTO t VALUES(?1, ?2)', {2.5, '3'}) == 1)
    local rows = d:query('SELECT a, b, typeof(b) AS kind FROM t ORDER BY rowid')
    assert(#rows == 2 and rows[1].a == 1 and rows[1].b == 0 and rows[2].a == 2.5 and rows[2].kind == 'text')
    assert(getmetatable(rows) == nil)
    assert(d:one('SELECT a FROM t WHERE a = 99') == nil and #d:query('SELECT a FROM t WHERE a = 99') == 0)
    local row = d:one('SELECT NULL AS x, NULL AS y')
    assert(next(row) == nil)
    local same = d:one('SELECT 1 AS x, 2 AS x')
    assert(same.x == 2)
    local gone = d:one('SELECT 1 AS x, NULL AS x')
    assert(gone.x == nil)
    local ok, e = pcall(d.exec, d, 'INSERT INTO t VALUES(?1, ?2)', {1, nil, 3})
    assert(not ok and e == 'Wrong number of parameters passed to query. Got 1, needed 2', e)
    ok, e = pcall(Db('a/b').exec, Db('a/b'), 'SELECT 1')
    assert(not ok and e == 'a database name may use letters, digits, spaces, dashes and underscores only', e)
    assert(DatabaseQuery({name = 'notes'}, 'SELECT count(*) AS n FROM t')[1].n == 2)
    DatabaseExec({name = 'notes', shared = 0}, 'CREATE TABLE IF NOT EXISTS s(a)')
    DatabaseClose(d)
    d:close()
  )");
  ASSERT_TRUE(r) << r.error();
  // The first shared open's notice comes with the first successful call, as a dimmed note.
  ASSERT_EQ(r->injected.size(), 1u);
  EXPECT_EQ(r->injected[0].text.rfind("Script opened the shared database \"notes\".", 0), 0u);
  // One name gives two files: the world's own in its folder, and the shared one a level up. The
  // handle was opened as " notes ", so the file name is trimmed though d.name is not.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "Data" / "World" / "notes.db"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "Data" / "notes.db"));
  // Opens a different shared database, and no notice comes: it is given for the first shared open,
  // not once for each database.
  auto kept = run("Send(tostring(#SharedDb('other'):query('SELECT 1 WHERE 0')))");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->injected.empty());
}

TEST_F(Api, DatabaseTimeLimitAndNoticeAfterAFailure) {
  // The misspelt SQL fails inside pcall, so the run succeeds but no database call has. The notice
  // is not lost; it waits for the next call that works, here one on a world database in a later
  // run.
  auto failed = run("local ok = pcall(function() SharedDb('s'):exec('SELEC') end) Send('after')");
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_TRUE(failed->injected.empty());
  auto later = run("Db('w'):query('SELECT 1')");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->injected.size(), 1u);
  // The whole query is one call from Lua, so the time limit has to be able to interrupt SQLite
  // while it works, not just stop Lua between instructions.
  auto endless = run("Db('w'):query('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n')");
  ASSERT_FALSE(endless);
  EXPECT_NE(endless.error().find("script exceeded its time limit"), std::string::npos) << endless.error();
  // Leaves a transaction open and then loops until the time limit ends the run.
  auto transaction = run("Db('w'):exec('CREATE TABLE t(a)') Db('w'):exec('BEGIN') Db('w'):exec('INSERT INTO t VALUES(1)')"
                         " while true do end");
  ASSERT_FALSE(transaction);
  // The commit works in a new run and finds the inserted row, so an open transaction outlives the
  // run that began it.
  auto commit = run("Db('w'):exec('COMMIT') assert(Db('w'):one('SELECT count(*) AS n FROM t').n == 1)");
  EXPECT_TRUE(commit) << commit.error();
}

}  // namespace

namespace {

// A run's time is the work it does: waiting on a database another connection holds (each write waits out
// the store's busy timeout, 250 ms, asleep) does not end a run of the default 100 ms, however long the
// wait; a run that only waits ends at the bound on the wall clock.
TEST_F(Api, WaitingIsNotWorkingAndTheWallClockStillBoundsARun) {
  // Creates the file and the table, so that the second connection has a real database to lock.
  ASSERT_TRUE(run("Db('pantry'):exec('CREATE TABLE t(a)')"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((home.path() / "Data" / "World" / "pantry.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The fixture's state allows two seconds, so a wait of 250 ms would pass there even if waiting
  // were counted as work. Only the shorter default limit tells the two apart.
  script::State timed = fresh_state();
  auto run_timed = [&](std::string_view code) {
    return script::run_inner(timed, context, code, nullptr, Caps::all(), std::nullopt, script::CodeJob{});
  };
  // The pcall turns the lock error into a value, so the script goes on after each wait.
  const std::string write = "pcall(function() Db('pantry'):exec('INSERT INTO t VALUES (1)') end)";
  auto waited = run_timed("local ok, e = " + write + " Send(tostring(ok) .. ' ' .. tostring(e))");
  ASSERT_TRUE(waited) << waited.error();
  ASSERT_EQ(waited->to_send.size(), 1u);
  EXPECT_NE(waited->to_send[0].find("database is locked"), std::string::npos) << waited->to_send[0];
  // Forty waits of 250 ms would take about 10 seconds with hardly any work done, so only the bound
  // on the wall clock can end this run.
  auto only_waits = run_timed("for i = 1, 40 do " + write + " end Send('all waited')");
  ASSERT_FALSE(only_waits);
  EXPECT_NE(only_waits.error().find("script exceeded its time limit"), std::string::npos) << only_waits.error();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(Api, CopiesOfGameDataAreGivenBackOnceTheScriptHasThem) {
  // The added quotes make the text a valid JSON string, so Gmcp gives the script a decoded copy on
  // each call.
  feeds.gmcp->lock()->insert({"Big", "\"" + std::string(8000, 'x') + "\""});
  // 20 MB of copies in all, never more than one at a time: what is measured is memory, so the run
  // gets all the time a loaded machine may need.
  state = script::new_lua(script::RunLimits{std::chrono::seconds(120)}).value();
  // b goes out of scope on each pass, so Lua may collect the copy. If the memory counted for a
  // copy were held until the run ended, 2,500 copies of 8,000 bytes would add up and the run could
  // fail for lack of memory.
  auto r = run("for i = 1, 2500 do local b = Gmcp('Big') end");
  EXPECT_TRUE(r) << r.error();
}

}  // namespace
