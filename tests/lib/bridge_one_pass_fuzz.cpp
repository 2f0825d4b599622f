// Garbage argument text read both ways: wherever the one pass reads, the parsed tree must read
// the same values, so the answer never depends on which reader ran.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/commands_map.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_worlds.hpp"
#include "one_pass.hpp"

namespace {

using testing_one_pass::Agreement;
using testing_one_pass::compare;

struct Target {
  const char* prefix;  // the text before a record list, for inputs that fill one
  Agreement (*compare)(const std::string&);
};

const Target targets[] = {
    {R"({"sid":1,"triggers":[)",
     [](const std::string& t) { return compare<&lib::commands::set_triggers>("set_triggers", t).agreement; }},
    {R"({"sid":1,"timers":[)",
     [](const std::string& t) { return compare<&lib::commands::set_timers>("set_timers", t).agreement; }},
    {R"({"sid":1,"macros":[)",
     [](const std::string& t) { return compare<&lib::commands::set_macros>("set_macros", t).agreement; }},
    {R"({"sid":1,"variables":[)",
     [](const std::string& t) { return compare<&lib::commands::set_vars>("set_vars", t).agreement; }},
    {R"({"world":"w","room":{"id":"1"},"exits":[)",
     [](const std::string& t) { return compare<&lib::commands::map_record>("map_record", t).agreement; }},
    {R"({"profile":[)",
     [](const std::string& t) { return compare<&lib::commands::save_profile>("save_profile", t).agreement; }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = targets[(data[0] >> 1) % std::size(targets)];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 1) ? body : target.prefix + body + "]}";
  if (target.compare(text) == Agreement::differ) __builtin_trap();
  return 0;
}
