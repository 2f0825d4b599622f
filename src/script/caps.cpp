/*
 * Turns capability names into flags that start off; repeats change nothing, case matters ("Send"
 * sets nothing), and a new flag needs its own test.
 */
#include "script/caps.hpp"

namespace script {

Caps Caps::from_names(std::span<const std::string_view> names) {
  Caps caps;
  for (std::string_view name : names) {
    if (name == "send") caps.send = true;
    if (name == "echo") caps.echo = true;
    if (name == "storage") caps.storage = true;
    if (name == "gmcp") caps.gmcp = true;
    if (name == "mssp") caps.mssp = true;
    if (name == "diagnostics") caps.diagnostics = true;
  }
  return caps;
}

}  // namespace script
