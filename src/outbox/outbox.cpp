/*
 * Keeps lines in arrival order and remembers the positions of the server slots, so a line can be
 * blanked without moving the others.
 */
#include "outbox/outbox.hpp"

#include <utility>

namespace outbox {

void Outbox::push_server(std::optional<model::Line> line) {
  server_.push_back(items_.size());
  items_.push_back(std::move(line));
}

void Outbox::push(model::Line line) { items_.push_back(std::move(line)); }

void Outbox::retract(std::size_t n) {
  // Walks back from the newest slot; slots that are already blank count towards n too.
  for (std::size_t k = server_.size(); k > 0 && n > 0; --k, --n) items_[server_[k - 1]].reset();
}

std::vector<model::Line> Outbox::release(std::size_t keep) {
  const std::size_t s = server_.size(), t = items_.size();
  // With five items and server slots at 0, 2 and 3, keep 2 gives cut 2: items 0 and 1 leave, and
  // the remaining slots move to 0 and 1.
  const std::size_t cut = keep == 0 ? t : (s < keep ? 0 : server_[s - keep]);
  std::vector<model::Line> out;
  if (cut == 0) return out;
  out.reserve(cut);
  for (std::size_t i = 0; i < cut; ++i)
    if (items_[i]) out.push_back(std::move(*items_[i]));
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(cut));
  std::size_t drop = 0;
  while (drop < server_.size() && server_[drop] < cut) ++drop;
  server_.erase(server_.begin(), server_.begin() + static_cast<std::ptrdiff_t>(drop));
  for (auto& p : server_) p -= cut;
  return out;
}

}  // namespace outbox
