// The Lua host beside the bare interpreter (no MUD client embeds Lua the same way, so the stock
// interpreter is the reference): a run's fixed cost, the API calls scripts make most, a database
// lookup by key, our pattern search and library loops against Lua's own, and an idle state's memory.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "db/store.hpp"
#include "logs/temp_folder.hpp"
#include "seam/feeds.hpp"
#include "script/run.hpp"
#include "script/state.hpp"
#include "vars/vars.hpp"

namespace {

struct Session {
  testing_support::TempFolder home;
  db::Store store{home.path() / "w", home.path() / "s"};
  base::Locked<vars::Vars> vars{"vars"};
  net::Feeds feeds;
  script::Context context{store, vars, feeds};
  script::State state = script::new_lua(script::RunLimits{std::chrono::seconds(10)}).value();

  void run(const std::string& code, const trigger::Matches* m = nullptr) {
    auto r = script::run_inner(state, context, code, m, script::Caps::all(), std::nullopt, script::CodeJob{});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::abort();
    }
    benchmark::DoNotOptimize(r);
  }
};

void BareInterpreterLoadAndCall(benchmark::State& s) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const char* code = "local x = 1";
  for (auto _ : s) {
    luaL_loadbufferx(L, code, 11, "=b", "t");
    lua_pcall(L, 0, 0, 0);
  }
  lua_close(L);
}
BENCHMARK(BareInterpreterLoadAndCall);

void TriggerRunWithTwoCaptures(benchmark::State& s) {
  Session session;
  trigger::Matches m{{"You have 10 hp and 20 mp", "10", "20"}, {}};
  std::string code = "if tonumber(matches[1]) < 50 then Send('quaff') end";
  for (auto _ : s) session.run(code, &m);
}
BENCHMARK(TriggerRunWithTwoCaptures);

// The same run when its code is never in the state's cache: more distinct rules than it keeps, in turn.
void TriggerRunCompiledEachTime(benchmark::State& s) {
  Session session;
  trigger::Matches m{{"You have 10 hp and 20 mp", "10", "20"}, {}};
  std::vector<std::string> codes;
  for (int i = 0; i < 1000; ++i) codes.push_back("if tonumber(matches[1]) < 50 then Send('quaff') end --" + std::to_string(i));
  std::size_t next = 0;
  for (auto _ : s) session.run(codes[next++ % codes.size()], &m);
}
BENCHMARK(TriggerRunCompiledEachTime);

void FourKilobyteJob(benchmark::State& s) {
  Session session;
  std::string code;
  while (code.size() < 4096) code += "local a = (1 + 2) * 3 if a > 100 then Send('never') end\n";
  for (auto _ : s) session.run(code);
}
BENCHMARK(FourKilobyteJob);

// Per-call costs: a run of 1000 calls, divided.
void ApiCall(benchmark::State& s, const std::string& call) {
  Session session;
  session.feeds.gmcp->lock()->insert(
      {"Char.Vitals", R"({"hp":100,"maxhp":120,"mp":50,"maxmp":80,"sp":30,"maxsp":40,"name":"Somebody",)"
                      R"("flags":["a","b","c"],"room":{"id":1234,"area":"Town"},"pad":"xxxxxxxxxxxx"})"});
  (void)session.vars.lock()->set("hp", "100");
  std::string code = "for i = 1, 1000 do " + call + " end";
  for (auto _ : s) session.run(code);
  s.SetItemsProcessed(s.iterations() * 1000);
}
BENCHMARK_CAPTURE(ApiCall, Send, std::string("Send('x')"));
BENCHMARK_CAPTURE(ApiCall, GetVar, std::string("GetVar('hp')"));
BENCHMARK_CAPTURE(ApiCall, Gmcp200Bytes, std::string("Gmcp('Char.Vitals')"));
BENCHMARK_CAPTURE(ApiCall, StringCheckingCall, std::string("string.len('abc')"));

void DatabaseOneByKey(benchmark::State& s) {
  Session session;
  session.run("local d = Db('b') d:exec('CREATE TABLE IF NOT EXISTS t(k PRIMARY KEY, v)') "
              "d:exec('BEGIN') for i = 1, 1000 do d:exec('INSERT OR REPLACE INTO t VALUES(?1, ?2)', {i, 'v' .. i}) end "
              "d:exec('COMMIT')");
  for (auto _ : s) session.run("local d = Db('b') for i = 1, 100 do d:one('SELECT v FROM t WHERE k = ?1', {i}) end");
  s.SetItemsProcessed(s.iterations() * 100);
}
BENCHMARK(DatabaseOneByKey);

// The same code in our sandboxed run and in a bare interpreter with the stock libraries.
void OursOrStock(benchmark::State& s, const char* code, bool ours) {
  if (ours) {
    Session session;
    for (auto _ : s) session.run(code);
  } else {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto _ : s) {
      luaL_loadstring(L, code);
      lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
  }
}

void Find(benchmark::State& s, bool ours) {
  OursOrStock(s, "local s = ('abcdefghij'):rep(100) .. 'needle' for i = 1, 100 do s:find('ne+dle') end", ours);
}
BENCHMARK_CAPTURE(Find, Ours, true);
BENCHMARK_CAPTURE(Find, Stock, false);

// The sandbox's own string.rep and table functions, which watch the deadline, against the stock ones.
void LibraryLoops(benchmark::State& s, bool ours) {
  const char* code =
      "local t = {} for i = 1, 200 do table.insert(t, (i * 7919) % 1009) end table.insert(t, 1, 0) "
      "table.sort(t) table.sort(t, function(a, b) return a > b end) local s = table.concat(t, ',') "
      "local u = {table.unpack(t, 1, 100)} table.move(t, 1, 100, 101) for i = 1, 50 do table.remove(t, 1) end "
      "local r = ('ab'):rep(1000, ',')";
  OursOrStock(s, code, ours);
}
BENCHMARK_CAPTURE(LibraryLoops, Ours, true);
BENCHMARK_CAPTURE(LibraryLoops, Stock, false);

// How long a run with the usual 100 ms limit holds its session when each pattern step compares
// megabytes: a back-reference over 8 MiB and a set as long as the pattern. Both end at the limit.
void PatternStepsOfMegabytes(benchmark::State& s, const char* code) {
  Session session;
  session.state = script::new_lua(script::RunLimits{}).value();
  for (auto _ : s) {
    auto r = script::run_inner(session.state, session.context, code, nullptr, script::Caps::all(), std::nullopt,
                               script::CodeJob{});
    if (r || r.error().find("time limit") == std::string::npos) {
      std::fprintf(stderr, "expected the time limit: %s\n", r ? "it finished" : r.error().c_str());
      std::abort();
    }
  }
}
BENCHMARK_CAPTURE(PatternStepsOfMegabytes, BackReference8MiB, "local s = ('a'):rep(8 * 2^20) s:find('^(.*)%1x')")
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(PatternStepsOfMegabytes, Set4MiB,
                  "local s = ('a'):rep(2^20) s:find('[' .. ('b'):rep(4 * 2^20) .. ']x')")
    ->Unit(benchmark::kMillisecond)->Iterations(5);

void IdleStateBytes(benchmark::State& s) {
  Session session;
  for (auto _ : s) session.run("Send('x') Echo('y')");
  s.counters["fresh_bytes"] = static_cast<double>(script::new_lua()->used());
  s.counters["idle_bytes"] = static_cast<double>(session.state.used());
}
BENCHMARK(IdleStateBytes);

}  // namespace
