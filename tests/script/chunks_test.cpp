/*
 * Checks that keeping compiled scripts changes nothing a script can observe, and that the store of
 * kept chunks stays within its limits. The comparison test plays the same steps on two separate
 * sessions, one of which empties its chunk cache before each run, and compares the rendered
 * results as text. The remaining tests fill, flood or exhaust a single state and then look at the
 * cache's counters. Order matters, since globals, handlers and kept chunks carry over from one run
 * to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "script/host.hpp"

namespace {

using script::Caps;

// One session whose state keeps compiled code, and one that compiles every run afresh.
struct Side : script_testing::Session {
  // A loaded machine must not turn a compile or a run into a time-limit error on one side only.
  script::State state = script::new_lua(script::RunLimits{std::chrono::seconds(10)}).value();
  bool cold = false;

  // The cold side empties its cache before the run, so no earlier compile can serve it. Its state
  // stays, so globals and handlers persist on both sides alike.
  std::string run(std::string_view code, const trigger::Matches* matches = nullptr) {
    if (cold) state.host().chunks.clear(state.lua());
    return render(script::run_inner(state, context, code, matches, Caps::all(), std::nullopt, script::CodeJob{}));
  }
  std::string deliver(std::string_view input) {
    return render(script::deliver_input(state, context, Caps::all(), input, "1"));
  }
  // Flattens a result so that one string comparison covers failure and output: a run that only
  // sends a gives "sent: [a] echoed:". Errors keep their whole message, so a changed line number
  // or traceback shows up too.
  static std::string render(const base::Result<script::ScriptOut>& r) {
    if (!r) return "error: " + r.error();
    std::string out = "sent:";
    for (const auto& s : r->to_send) out += " [" + s + "]";
    out += " echoed:";
    for (const auto& i : r->injected) out += " [" + i.text + "]";
    return out;
  }
};

struct ChunkCache : ::testing::Test {
  Side warm;
  Side cold;
  ChunkCache() { cold.cold = true; }

  // Looked up at each call because a test may assign warm a new state, and the cache belongs to
  // the state's host.
  script::Chunks& chunks() { return warm.state.host().chunks; }
  void expect_within_bounds() {
    EXPECT_LE(chunks().size(), script::max_cached_chunks);
    EXPECT_LE(chunks().bytes(), script::max_cached_bytes);
  }
};

TEST_F(ChunkCache, CachedRunsGiveWhatAColdCompileGives) {
  trigger::Matches first{{"hp 10", "10"}, {{"hp", "10"}}};
  trigger::Matches second{{"hp 20", "20"}, {{"hp", "20"}}};
  struct Step {
    std::string code;  // empty: deliver the input "h" instead
    const trigger::Matches* matches = nullptr;
  };
  // A new row also changes the final count, which goes by distinct texts. After the syntax error,
  // the rows down to the API names add 1, 1, 1, 2, 1, 2, 2 and 2, which makes 12.
  struct Row {
    const char* what;
    std::vector<Step> steps;
  } rows[] = {
      {"syntax error", {{"x = = 1"}, {"x = = 1"}}},
      {"runtime error with its traceback",
       {{"local function f() error('boom') end f()"}, {"local function f() error('boom') end f()"}}},
      {"error object", {{"error({})"}, {"error({})"}}},
      {"globals persist between runs",
       {{"n = (n or 0) + 1 Send(tostring(n))"}, {"n = (n or 0) + 1 Send(tostring(n))"},
        {"n = (n or 0) + 1 Send(tostring(n))"}}},
      {"captures are the run's own",
       {{"Send(matches[0] .. '/' .. matches[1] .. '/' .. matches.hp)", &first},
        {"Send(matches[0] .. '/' .. matches[1] .. '/' .. matches.hp)", &second},
        {"Send(tostring(next(matches)))"}}},
      {"locals start afresh and closures keep their own",
       {{"local c = 0 On('h', function() c = c + 1 Send(tostring(c)) end) c = 10"}, {""}, {""},
        {"local c = 0 On('h', function() c = c + 1 Send(tostring(c)) end) c = 10"}, {""}}},
      {"a kept API function fails in the next run",
       {{"kept = Send Send('a')"}, {"kept('b')"}, {"kept = Send Send('a')"}, {"kept('b')"}}},
      {"a metatable on the globals lasts one run",
       {{"setmetatable(_G, {__index = function() return 'x' end}) Send(undefined_name)"},
        {"Send(tostring(undefined_name))"},
        {"setmetatable(_G, {__index = function() return 'x' end}) Send(undefined_name)"}}},
      {"API names cannot be kept as globals", {{"Send = 'mine' Send('no')"}, {"Send(type(Send))"}}},
      {"a chunk that replaces its environment",
       {{"if not first then first = true _ENV = setmetatable({mark = 'own'}, {__index = _G})"
         " On('h', function() Send(mark) end) else _ENV = {} end"},
        {"if not first then first = true _ENV = setmetatable({mark = 'own'}, {__index = _G})"
         " On('h', function() Send(mark) end) else _ENV = {} end"},
        {""}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    script_testing::HangGuard guard(row.what);
    // A chunk is kept at its second compile, so the third round runs the kept functions.
    for (int round = 0; round < 3; ++round) {
      // State carries over between steps and rounds, so the counter n reaches 9 after three rounds
      // of three steps. In the closure row c ends its run at 10, so the two deliveries send 11 and
      // 12, and the repeated chunk starts again at 11.
      for (std::size_t i = 0; i < row.steps.size(); ++i) {
        const Step& step = row.steps[i];
        std::string got = step.code.empty() ? warm.deliver("h") : warm.run(step.code, step.matches);
        std::string wanted = step.code.empty() ? cold.deliver("h") : cold.run(step.code, step.matches);
        EXPECT_EQ(got, wanted) << "round " << round << ", step " << i;
      }
    }
  }
  // The rows that compiled were kept; the syntax error and the chunk naming _ENV were not.
  EXPECT_EQ(chunks().size(), 12u);
  expect_within_bounds();
}

TEST_F(ChunkCache, TimeLimitHoldsForAKeptChunk) {
  // Uses the default limits in place of the ten seconds a Side gets, so three endless loops end
  // soon. The third pass is the one that runs the kept function.
  script::State limited = warm.fresh_state();
  for (int i = 0; i < 3; ++i) {
    script_testing::HangGuard guard("endless loop");
    auto r = script::run_inner(limited, warm.context, "while true do end", nullptr, Caps::all(), std::nullopt,
                               script::CodeJob{});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("script exceeded its time limit"), std::string::npos) << r.error();
  }
  EXPECT_EQ(limited.host().chunks.size(), 1u);
}

TEST_F(ChunkCache, CodeThatRunsOnceIsNotKept) {
  warm.run("Send('start-up')");
  EXPECT_EQ(chunks().size(), 0u);
  warm.run("Send('start-up')");
  EXPECT_EQ(chunks().size(), 1u);
}

TEST_F(ChunkCache, BoundsHoldUnderAFloodOfDistinctCode) {
  // Many small rules, each run twice to be kept: the count bound.
  for (int i = 0; i < 1000; ++i) {
    // The first run only compiles and the second one keeps the chunk, so a single run per text
    // would never fill the cache.
    for (int twice = 0; twice < 2; ++twice) {
      ASSERT_EQ(warm.run(fmt::format("Send('{}')", i)), fmt::format("sent: [{}] echoed:", i));
    }
    expect_within_bounds();
  }
  EXPECT_EQ(chunks().size(), script::max_cached_chunks);
  // Large ones: the byte bound, with the most recently used rule kept throughout.
  std::string kept = "Send('kept')";
  for (int i = 0; i < 200; ++i) {
    std::string code = fmt::format("local t = {{}} -- {}\n", i);
    // Grows each text to at least 30000 bytes, while staying under the limit on script size. The
    // index i in the first line makes every text a distinct chunk.
    for (int k = 0; code.size() < 30000; ++k) code += fmt::format("t[{}] = 'value {} {}'\n", k, k, i);
    ASSERT_EQ(warm.run(code), "sent: echoed:");
    ASSERT_EQ(warm.run(code), "sent: echoed:");
    // Running the small rule after each large one renews its place as the most recently used, so
    // eviction has older chunks to take first.
    ASSERT_EQ(warm.run(kept), "sent: [kept] echoed:");
    expect_within_bounds();
    ASSERT_LE(warm.state.host().spent(), script::memory_limit);
  }
  EXPECT_LT(chunks().size(), 200u);
  std::size_t before = chunks().size();
  EXPECT_EQ(warm.run(kept), "sent: [kept] echoed:");
  EXPECT_EQ(chunks().size(), before) << "the recent rule was evicted";
}

TEST_F(ChunkCache, MemoryErrorGivesTheCacheBack) {
  warm.state = script::new_lua(script::RunLimits{std::chrono::seconds(2)}).value();
  // Ten distinct texts, each run twice: i from 0 to 9 compiles them and i from 10 to 19 gets them
  // kept.
  for (int i = 0; i < 20; ++i) warm.run(fmt::format("Send('{}')", i % 10));
  ASSERT_EQ(chunks().size(), 10u);
  // Each entry is a new string of over 1000 bytes that the table keeps reachable, so collecting
  // garbage cannot help and the allocator must refuse.
  std::string bomb = "local s, big = ('x'):rep(1000), {} for i = 1, 1e9 do big[i] = s .. i end";
  EXPECT_NE(warm.run(bomb).find("not enough memory"), std::string::npos);
  EXPECT_EQ(chunks().size(), 0u);
  EXPECT_EQ(chunks().bytes(), 0u);
  EXPECT_EQ(chunks().text_bytes(), 0u);
  // The bomb's garbage would make the next run's first allocations wait for a collection.
  lua_gc(warm.state.lua(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(warm.run("Send('x')"), "sent: [x] echoed:");
  EXPECT_EQ(warm.run("Send('x')"), "sent: [x] echoed:");
  EXPECT_EQ(chunks().size(), 1u);
  // A refusal the script catches counts as well.
  EXPECT_EQ(warm.run("local ok = pcall(function() local s = 'x' while true do s = s .. s end end) Send(tostring(ok))"),
            "sent: [false] echoed:");
  // This run succeeded as a whole, so the emptying cannot depend on the run's result. Its own text
  // ran only once and is not kept either.
  EXPECT_EQ(chunks().size(), 0u);
  lua_gc(warm.state.lua(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(warm.run("Send('x')"), "sent: [x] echoed:");
  EXPECT_EQ(warm.run("Send('x')"), "sent: [x] echoed:");
  EXPECT_EQ(chunks().size(), 1u);
}

}  // namespace
