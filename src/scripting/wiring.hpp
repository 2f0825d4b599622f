#pragma once
// Carrying emitted values along the world's wires, breadth first: to plugins' inputs, whose
// handlers may emit further, and to commands, which pass through the aliases. A message that has
// passed 8 wires goes no further, and one call makes at most 64 deliveries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "seam/charset.hpp"
#include "seam/log_note.hpp"
#include "seam/scripts.hpp"
#include "seam/wire.hpp"
#include "profiles/profile_plugins.hpp"
#include "trigger/effects.hpp"
#include "trigger/engine.hpp"

namespace net {

inline constexpr std::uint32_t max_wire_hops = 8;
inline constexpr std::size_t max_wire_deliveries = 64;

struct Emitted {
  std::string from;  // the emitting plugin's id, "" for the world's own scripts
  std::string output;
  std::string json;
};

struct WireOut {
  std::vector<trigger::Outbound> commands;
  std::vector<model::Line> lines;
  std::vector<PaneLine> pane_lines;
  std::vector<wire::Panel> panel_messages;
};

// What routing needs of the Lua host.
class WireTargets {
 public:
  virtual ~WireTargets() = default;
  // Nothing when no plugin of that id started; else the run of its handler for the input (an
  // empty result when it registered none).
  virtual std::optional<base::Result<ResolvedOut>> deliver_input(std::string_view plugin, std::string_view input,
                                                                 std::string_view json) = 0;
  // An alias's code job, run and counted like any rule job.
  virtual ResolvedOut run_alias_job(const trigger::ScriptJob& job) = 0;
};

WireOut resolve_wires(WireTargets& targets, base::Locked<std::vector<profiles::Wire>>& wires,
                      base::Locked<trigger::CompiledList>& aliases, std::vector<Emitted> emitted, const LogSink& log);

}  // namespace net
