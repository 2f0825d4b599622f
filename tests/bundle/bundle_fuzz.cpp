// Any bytes as an export file: a refusal, or a world that is stripped and disarmed.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "bundle/bundle.hpp"

namespace {

bool is_code(const trigger::Action& action) { return std::holds_alternative<trigger::action::Code>(action); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto world = bundle::from_json(text);
  if (!world) return 0;
  // These fields belong to the installation that wrote the file, so one that survives the import
  // is a failure. abort() ends the process, which the fuzzer records as a crash together with the
  // input.
  if (!world->link.empty() || !world->tls_pin.empty() || !world->approved_plugins.empty() ||
      !world->plugin_overrides.empty() || !world->wires.empty() || world->auto_login)
    std::abort();
  for (const auto& t : world->triggers)
    if (is_code(t.action) && t.enabled) std::abort();
  for (const auto& a : world->aliases)
    if (is_code(a.action) && a.enabled) std::abort();
  for (const auto& m : world->macros)
    if (is_code(m.action) && m.enabled) std::abort();
  // A timer marks its script with the flag `code` instead of an action variant, so is_code does
  // not apply here.
  for (const auto& t : world->timers)
    if (t.code && t.enabled) std::abort();
  return 0;
}
