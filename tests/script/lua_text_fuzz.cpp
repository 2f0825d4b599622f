// Arbitrary text as a script: it must end, in an error or not, within the run's limits.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/store.hpp"
#include "logs/temp_folder.hpp"
#include "seam/feeds.hpp"
#include "script/run.hpp"
#include "script/state.hpp"
#include "vars/vars.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::TempFolder home;
  static db::Store store(home.path() / "w", home.path() / "s");
  static base::Locked<vars::Vars> vars("vars");
  static net::Feeds feeds;
  static auto state = script::new_lua(script::RunLimits{std::chrono::milliseconds(5)});
  if (!state) return 0;
  script::Context context{store, vars, feeds};
  std::string_view code(reinterpret_cast<const char*>(data), size);
  (void)script::run_inner(*state, context, code, nullptr, script::Caps::all(), std::nullopt, script::CodeJob{});
  // The state stays usable whatever the text did.
  auto again = script::run_inner(*state, context, "Send('x')", nullptr, script::Caps::all(), std::nullopt,
                                 script::CodeJob{});
  if (!again) {
    std::string_view error = again.error();
    // Memory a script left in its globals may still fill the state; anything else is a fault.
    if (error.find("not enough memory") == std::string_view::npos &&
        error.find("time limit") == std::string_view::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
