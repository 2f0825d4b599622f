#pragma once
// Inside the script module only: the run in progress as the API functions see it, and the
// discipline every API function follows, because a Lua error is a longjmp that skips C++
// destructors and a C++ exception must never unwind through Lua:
//   1. read the arguments (may raise; only views and numbers are kept);
//   2. do the C++ work inside guarded() (no Lua call; locks held only here);
//   3. push the results from data the Run owns (may raise).

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "db/store.hpp"
#include "diag/ring.hpp"
#include "script/host.hpp"
#include "script/names.hpp"
#include "script/run.hpp"

namespace script {

struct Run {
  Run(Host& h, const Context& c, Caps k, std::uint64_t n, std::string_view source, const trigger::Matches* m,
      std::optional<std::string_view> msg, Job j)
      : host(h), context(c), caps(k), number(n), code(source), captures(m), message(msg), job(j) {}

  Host& host;
  const Context& context;
  Caps caps;
  std::uint64_t number;
  std::string_view code;
  const trigger::Matches* captures;
  std::optional<std::string_view> message;
  Job job;

  ScriptOut out;
  std::string failure;
  std::exception_ptr panic;

  // Results staged here rather than in a frame that Lua may unwind.
  std::string text;
  std::optional<std::string> maybe;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<diag::Record> records;
  std::vector<db::Param> params;
  std::vector<db::Row> rows;
  std::uint64_t count = 0;
  // Where this run put the shared-database notice in its output, to give it back if the run fails.
  std::optional<std::size_t> notice_at;
  // Bytes of staged copies charged to the budget until their Lua form has been pushed.
  std::size_t staged = 0;
};

// The run that made the calling closure; raises when that run has ended.
Run& current(lua_State* L);

// Raises run.failure as the Lua error.
int raise(lua_State* L, Run& run);
int raise_text(lua_State* L, const char* text);

template <class Work>
bool guarded(Run& run, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const base::Panic& p) {
    run.panic = std::current_exception();
    run.failure = p.what();
  } catch (const std::bad_alloc&) {
    run.failure = "not enough memory";
  } catch (const std::exception& e) {
    run.failure = e.what();
  }
  return false;
}

// What one queued entry costs beside its text, once it is a display line or a command in the
// session's queues: without it a run could queue millions of empty lines for free.
inline constexpr std::size_t queued_entry_cost = 128;

// Counts bytes a run keeps outside the interpreter against its budget; false when they do not fit.
bool charge(Run& run, std::size_t bytes);
// The same for one queued entry of that many text bytes.
inline bool charge_entry(Run& run, std::size_t text_bytes) { return charge(run, text_bytes + queued_entry_cost); }
// Gives back what a staged copy was charged, once the script holds its Lua form instead.
void release_staged(Run& run);

// A text argument: valid UTF-8, or a number in its tostring form.
std::string_view arg_text(lua_State* L, int i);
std::optional<std::string_view> opt_text(lua_State* L, int i);

// Pushes a closure carrying the run's number (and the values on top of the stack as further
// upvalues) and stores it in the table at the absolute index `into` without metamethods.
void add_function(lua_State* L, int into, Name name, lua_CFunction fn, Run& run, int extra_upvalues = 0);

void add_output_api(lua_State* L, int globals, Run& run);
void add_data_api(lua_State* L, int globals, Run& run);
void add_db_api(lua_State* L, int globals, Run& run);

}  // namespace script
