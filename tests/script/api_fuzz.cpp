// Random values into every Lua API function, in a state whose allocations may fail: each call
// must end in a result or a Lua error, leaving the variables unlocked and the store usable.

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/store.hpp"
#include "logs/temp_folder.hpp"
#include "seam/feeds.hpp"
#include "script/run.hpp"
#include "script/state.hpp"
#include "vars/vars.hpp"

namespace {

// The names are pasted into the script as source text, so the h entries resolve through the local
// h that the script's first line opens.
const char* const functions[] = {
    "Send", "Echo", "EchoTo", "Note", "Gag", "Log", "On", "Panel.on", "Emit", "Panel.send", "T", "Diag", "Gmcp",
    "Mssp", "GetVar", "SetVar", "Db", "DatabaseOpen", "SharedDb", "h.exec", "h.query", "h.one", "h.close",
    "DatabaseExec", "DatabaseQuery", "DatabaseClose",
    // The library functions the sandbox replaces, whose loops run as long as their arguments say.
    "string.rep", "table.insert", "table.remove", "table.move", "table.concat", "table.unpack", "table.sort"};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  // Past the end of the input it gives 0, which stands for the first function, no arguments or
  // nil, so generation needs no end check of its own.
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

// Writes each byte as a decimal escape, so quotes, newlines and zero bytes can't end the literal
// early. A short escape such as \7 can't absorb a digit, since a backslash or the closing quote
// follows it.
std::string quoted(Input& in, std::size_t max) {
  std::size_t n = in.byte() % (max + 1);
  std::string s = "\"";
  for (std::size_t i = 0; i < n && !in.done(); ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%u", in.byte());
    s += buf;
  }
  return s + "\"";
}

std::string value(Input& in, int depth) {
  switch (in.byte() % 15) {
    case 0: return "nil";
    case 1: return "true";
    case 2: return "false";
    case 3: return std::to_string(static_cast<std::int8_t>(in.byte()));
    case 4: return std::to_string(in.byte() / 7.0);
    case 5: return "1e308 * 10";
    case 6: return "(0/0)";
    case 7: return quoted(in, 24);
    case 8: return "print";
    case 9: return "null";
    case 10: return "h";
    case 11: {
      // Tables at depths 0 to 3 may have contents and one at depth 4 is empty, so at most five
      // nest.
      if (depth > 3) return "{}";
      std::string t = "{";
      int n = in.byte() % 4;
      for (int i = 0; i < n; ++i) t += value(in, depth + 1) + ",";
      if (in.byte() % 2) t += "k = " + value(in, depth + 1);
      return t + "}";
    }
    case 12: return "cycle";
    case 13: return "2^62";
    default: return "huge";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::TempFolder home;
  static db::Store store(home.path() / "w", home.path() / "s");
  static base::Locked<vars::Vars> vars("vars");
  static net::Feeds feeds = [] {
    net::Feeds f;
    f.gmcp->lock()->insert({"Char", R"({"a":null,"b":[1,2]})"});
    f.mssp->lock()->insert({"NAME", "x"});
    return f;
  }();
  static auto state = script::new_lua(script::RunLimits{std::chrono::milliseconds(5)});
  if (!state) return 0;
  Input in{data, size};
  // huge claims 2^62 elements but holds none: reads give 0 through rawlen, and writes go to
  // rawequal, which stores nothing. Loops that trust its length would run practically forever.
  std::string code = "local null = Gmcp('Char').a local h = Db('fuzz') local cycle = {} cycle.c = cycle\n"
                     "local huge = setmetatable({}, {__len = function() return 2^62 end, __index = rawlen,"
                     " __newindex = rawequal})\n";
  while (!in.done() && code.size() < 4000) {
    // Each call has its own pcall, so an ordinary error ends that call and the script goes on to
    // the next.
    std::string call = std::string("pcall(") + functions[in.byte() % std::size(functions)];
    int n = in.byte() % 4;
    for (int i = 0; i < n; ++i) call += ", " + value(in, 0);
    code += call + ")\n";
  }
  std::uint8_t fail = in.size > 0 ? data[0] : 0;
  // One added to the byte keeps the argument between 1 and 256, never the 0 passed after the run.
  if (fail % 3 == 0) state->fail_allocation(1 + fail);
  script::Context context{store, vars, feeds};
  (void)script::run_inner(*state, context, code, nullptr, script::Caps::all(), std::nullopt, script::CodeJob{});
  // The state is static and serves the next input too, so the setting must not carry over.
  state->fail_allocation(0);
  if (vars.poisoned()) __builtin_trap();
  { auto v = vars.lock(); }
  return 0;
}
