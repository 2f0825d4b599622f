#include "script/chunks.hpp"

#include <lua.hpp>

namespace script {

namespace {

// Registry key of the table of slots: light userdata of this address, which scripts cannot name.
const char slots_key = 0;

// What one kept text costs outside the interpreter beyond its bytes: the map's node and buckets.
constexpr std::size_t entry_overhead = 96;

void set_slot(lua_State* L, int slot, bool from_top) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &slots_key);
  if (from_top) {
    lua_pushvalue(L, -2);
  } else {
    lua_pushnil(L);
  }
  // The slots are the table's preallocated array part, so this never allocates or raises.
  lua_rawseti(L, -2, slot);
  lua_pop(L, 1);
}

}  // namespace

Chunks::Chunks() {
  // Reserved up front, so that keeping and forgetting entries later never has to allocate here.
  entries_.reserve(max_cached_chunks);
  slots_.resize(max_cached_chunks + 1);
  seen_.resize(max_cached_chunks);
  free_slots_.reserve(max_cached_chunks);
  for (int slot = static_cast<int>(max_cached_chunks); slot >= 1; --slot) free_slots_.push_back(slot);
}

void Chunks::install(lua_State* L) {
  lua_createtable(L, static_cast<int>(max_cached_chunks), 0);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &slots_key);
}

std::size_t Chunks::text_cost(std::string_view code) { return code.size() + entry_overhead; }

bool Chunks::may_keep(std::string_view code) { return code.find("_ENV") == std::string_view::npos; }

bool Chunks::push(lua_State* L, std::string_view code) {
  auto it = entries_.find(code);
  if (it == entries_.end()) return false;
  slots_[static_cast<std::size_t>(it->second.slot)].used = ++clock_;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &slots_key);
  lua_rawgeti(L, -1, it->second.slot);
  lua_remove(L, -2);
  return true;
}

bool Chunks::seen_before(std::size_t hash) noexcept {
  for (std::size_t h : seen_) {
    if (h == hash) return true;
  }
  seen_[next_seen_] = hash;
  next_seen_ = (next_seen_ + 1) % seen_.size();
  return false;
}

void Chunks::keep(lua_State* L, std::string_view code, std::size_t bytes) noexcept {
  if (!may_keep(code) || !seen_before(Hash{}(code))) return;
  std::size_t text = text_cost(code);
  std::size_t cost = bytes + text;
  if (cost > max_cached_bytes) return;
  while (!entries_.empty() && (entries_.size() >= max_cached_chunks || bytes_ + cost > max_cached_bytes)) {
    if (!evict_oldest(L)) break;
  }
  if (free_slots_.empty()) return;
  int slot = free_slots_.back();
  Map::iterator it;
  try {
    it = entries_.emplace(std::string(code), Entry{slot, cost}).first;
  } catch (...) {
    // Not kept: the run goes on with the function it has.
    return;
  }
  free_slots_.pop_back();
  slots_[static_cast<std::size_t>(slot)] = Slot{++clock_, &it->first};
  bytes_ += cost;
  text_bytes_ += text;
  set_slot(L, slot, true);
}

bool Chunks::evict_oldest(lua_State* L) noexcept {
  const Slot* oldest = nullptr;
  for (const Slot& s : slots_) {
    if (s.code && (!oldest || s.used < oldest->used)) oldest = &s;
  }
  if (!oldest) return false;
  evict(L, entries_.find(*oldest->code));
  return true;
}

void Chunks::evict(lua_State* L, Map::iterator it) noexcept {
  set_slot(L, it->second.slot, false);
  slots_[static_cast<std::size_t>(it->second.slot)] = Slot{};
  free_slots_.push_back(it->second.slot);
  bytes_ -= it->second.bytes;
  text_bytes_ -= text_cost(it->first);
  entries_.erase(it);
}

void Chunks::clear(lua_State* L) noexcept {
  while (!entries_.empty()) evict(L, entries_.begin());
}

}  // namespace script
