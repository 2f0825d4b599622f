// Garbage argument text for any command: the readers either read every argument or name the
// first one they could not read, and never crash. The command functions are not called, so
// nothing here touches files or the network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& table = lib::command_table();
  const lib::Command& entry = table[data[0] % table.size()];
  const std::string args(reinterpret_cast<const char*>(data + 1), size - 1);
  const lib::Json parsed = lib::Json::parse(args, nullptr, /*allow_exceptions=*/false);
  const std::function<shell::Channel(std::uint64_t)> channels = [](std::uint64_t) { return shell::Channel{}; };
  const lib::ArgContext context{entry.name, &channels};
  const base::Status read = entry.check(parsed, context);
  if (!read) {
    const std::string prefix = "invalid args `";
    const std::string suffix = "` for command `" + std::string(entry.name) + "`: ";
    if (read.error().rfind(prefix, 0) != 0 || read.error().find(suffix) == std::string::npos) __builtin_trap();
  }
  return 0;
}
