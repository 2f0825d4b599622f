/*
 * Keeps a bounded, numbered history of events in memory, folding repeats and evicting the oldest
 * record when full. The free functions record and since share one process-wide Ring behind a lock;
 * a reader polls by passing the last number it has seen. add stores texts as it gets them and does
 * not call clean.
 */
#include "diag/ring.hpp"

#include <algorithm>
#include <limits>

#include "base/utf8.hpp"

namespace diag {

namespace {

base::Locked<std::optional<Ring>>& process_ring() {
  static base::Locked<std::optional<Ring>> ring("diag");
  return ring;
}

bool control(std::string_view text, std::size_t i, std::size_t n) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (n == 1) return b0 < 0x20 || b0 == 0x7F;
  // U+0080 to U+009F are C2 80 to C2 9F.
  return n == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

void Ring::add(Entry entry, Clock::time_point now) {
  if (!records_.empty()) {
    Record& newest = records_.back();
    // Fields are not compared, so a repeat that differs only there still folds. The record keeps
    // its first fields, number and time, and since does not return it again for a raised count.
    if (newest.level == entry.level && newest.target == entry.target &&
        newest.message == entry.message && newest.sid == entry.sid) {
      if (newest.count != std::numeric_limits<std::uint32_t>::max()) ++newest.count;
      return;
    }
  }
  Record r;
  r.target = std::move(entry.target);
  r.message = std::move(entry.message);
  r.fields = std::move(entry.fields);
  r.sid = entry.sid;
  r.level = std::move(entry.level);
  r.seq = next_seq_++;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - made_).count();
  // record reads the clock before it waits for the lock, so an event can be older than the ring; a
  // negative span cast to unsigned would become a huge time.
  r.t_ms = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  r.count = 1;
  if (records_.size() >= ring_records) records_.pop_front();
  records_.push_back(std::move(r));
}

std::vector<Record> Ring::since(std::uint64_t after) const {
  // Sequence numbers rise from front to back, so the matching records are a suffix.
  auto first = std::partition_point(records_.begin(), records_.end(),
                                    [&](const Record& r) { return r.seq <= after; });
  return {first, records_.end()};
}

std::string clean(std::string_view raw, std::size_t limit) {
  const std::string text = base::utf8::lossy(raw);
  std::string out;
  out.reserve(std::min(text.size(), limit + 3));
  bool cut = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = base::utf8::sequence_length(text, i);
    if (!control(text, i, n)) {
      // The limit covers kept bytes only, without the three of the ellipsis: at limit 4, "abcé"
      // stops after "abc" because 3 + 2 > 4, and 6 bytes come back.
      if (out.size() + n > limit) {
        cut = true;
        break;
      }
      out.append(text, i, n);
    }
    i += n;
  }
  if (cut) out += "\xE2\x80\xA6";
  return out;
}

void record(Entry entry) {
  const auto now = Ring::Clock::now();
  auto ring = process_ring().lock();
  if (!*ring) ring->emplace(now);
  (*ring)->add(std::move(entry), now);
}

std::vector<Record> since(std::uint64_t after) {
  auto ring = process_ring().lock();
  if (!*ring) return {};
  return (*ring)->since(after);
}

}  // namespace diag
