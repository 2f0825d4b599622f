#pragma once
// The diagnostics ring: the most recent log events of the process in a compact, cleaned form,
// for plugins allowed to read diagnostics. Runs of one event fold into one record with a count.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/locked.hpp"

namespace diag {

struct Record {
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::uint32_t> sid;
  std::string level;
  std::uint64_t seq = 0;
  std::uint64_t t_ms = 0;
  std::uint32_t count = 1;
};

// One event's contribution, before the ring numbers and times it.
struct Entry {
  std::string level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::uint32_t> sid;
};

// Bounds that keep the ring small whatever the program logs.
inline constexpr std::size_t ring_records = 500;
inline constexpr std::size_t message_bytes = 512;
inline constexpr std::size_t value_bytes = 256;
inline constexpr std::size_t fields_per_record = 8;

class Ring {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Ring(Clock::time_point made) : made_(made) {}

  void add(Entry entry, Clock::time_point now);
  // Copies of the records numbered above after, oldest first.
  std::vector<Record> since(std::uint64_t after) const;
  const std::deque<Record>& records() const { return records_; }

 private:
  std::deque<Record> records_;
  Clock::time_point made_;
  std::uint64_t next_seq_ = 1;
};

// Drops control characters (C0, DEL and C1) and cuts at the last character boundary at or
// before limit bytes, appending "…" when it cut.
std::string clean(std::string_view text, std::size_t limit);

// The process-wide ring, made by the first event that reaches it.
void record(Entry entry);
std::vector<Record> since(std::uint64_t after);

}  // namespace diag
