#pragma once
// One sandboxed Lua 5.4 interpreter: base, string, table and math only, text chunks only, a
// 16 MiB budget for everything it allocates, and a locked string metatable. A state belongs to one
// script owner on one connection thread and is never shared.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/result.hpp"

struct lua_State;

namespace script {

inline constexpr std::size_t memory_limit = 16 * 1024 * 1024;

// A run's time is the processor time it works, so that a busy machine or a slow disk does not fail a
// script that works a few milliseconds; a run that waits without working (a locked database) ends
// once this many times its time has passed on the wall clock.
inline constexpr int wall_factor = 20;

struct RunLimits {
  // Processor time one run may work; fuzzing shortens it.
  std::chrono::milliseconds time{100};
};

struct Host;

class State {
 public:
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;
  ~State();

  lua_State* lua() const;
  Host& host() const { return *host_; }

  // Bytes the interpreter holds now.
  std::size_t used() const;
  // Makes the n-th allocation from now fail (1 = the next), to prove every path survives it.
  void fail_allocation(std::uint64_t n);

 private:
  friend base::Result<State> new_lua(RunLimits limits);
  explicit State(std::unique_ptr<Host> host);
  std::unique_ptr<Host> host_;
};

base::Result<State> new_lua(RunLimits limits = {});

// Stores a plugin's translated strings for T.
base::Status set_messages(State& state, const std::map<std::string, std::string>& messages);

}  // namespace script
