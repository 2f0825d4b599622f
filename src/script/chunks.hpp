#pragma once
// Inside the script module only: compiled code rules kept between runs of one state, so a trigger
// that fires on every line is not parsed again each time. The functions live in the state's own
// heap (a registry table with one preallocated slot per entry), their code texts here; both count
// against the state's budget, and together they never pass a fixed share of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct lua_State;

namespace script {

// Enough for every code rule of a large world and its plugins.
inline constexpr std::size_t max_cached_chunks = 256;
// A sixteenth of the budget: a script never loses more than this to compiled code it is not running.
inline constexpr std::size_t max_cached_bytes = 1024 * 1024;

class Chunks {
 public:
  Chunks();

  // Creates the registry table of slots; part of a state's set-up, so it may raise.
  static void install(lua_State* L);

  // Pushes the compiled function of the code and returns true, or pushes nothing and returns false.
  bool push(lua_State* L, std::string_view code);
  // Keeps the function on top of the stack (left there) as the code's, when the code may be kept,
  // was compiled recently before and fits; `bytes` is what compiling it took from the state. Code
  // that runs once, such as a plugin's start-up script, is so never kept. Never raises, never
  // allocates in Lua.
  void keep(lua_State* L, std::string_view code, std::size_t bytes) noexcept;
  // Forgets every entry; the functions go with the next collection. Never raises.
  void clear(lua_State* L) noexcept;

  std::size_t size() const { return entries_.size(); }
  // Bytes of compiled code and texts held, as charged to the budget.
  std::size_t bytes() const { return bytes_; }
  // What the texts take outside the interpreter; the state's budget adds it to the heap.
  std::size_t text_bytes() const { return text_bytes_; }

  // What keeping the code's text costs outside the interpreter.
  static std::size_t text_cost(std::string_view code);

  // A chunk that names _ENV can change its own environment upvalue, which a cached function
  // would carry into the next run (and share with closures made by earlier ones): never kept.
  static bool may_keep(std::string_view code);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    int slot;
    std::size_t bytes;
  };
  using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
  // By slot number: when the entry there was last used, and its code (null when the slot is free).
  // Contiguous, so finding the least recently used one is a short scan.
  struct Slot {
    std::uint64_t used = 0;
    const std::string* code = nullptr;
  };

  void evict(lua_State* L, Map::iterator it) noexcept;
  bool evict_oldest(lua_State* L) noexcept;

  // Were the code's hash among the recent misses, or is it one now (then false, and it is noted)?
  bool seen_before(std::size_t hash) noexcept;

  Map entries_;
  std::vector<Slot> slots_;
  // Hashes of the latest misses, oldest overwritten first.
  std::vector<std::size_t> seen_;
  std::size_t next_seen_ = 0;
  std::vector<int> free_slots_;
  std::size_t bytes_ = 0;
  std::size_t text_bytes_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace script
