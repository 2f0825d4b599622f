#pragma once
// The hold-back queue of display lines: the newest server lines wait here while a multi-line
// trigger could still gag them, and leave in arrival order.

#include <cstddef>
#include <optional>
#include <vector>

#include "model/line.hpp"

namespace outbox {

class Outbox {
 public:
  // A server line; absent when it was gagged, so that it still holds its server slot.
  void push_server(std::optional<model::Line> line);
  // A line a script added while a server line was handled; never taken back.
  void push(model::Line line);
  // Blanks the n most recent server slots.
  void retract(std::size_t n);
  // Hands out every line before the keep-th most recent server line (everything for keep 0).
  std::vector<model::Line> release(std::size_t keep);

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<std::optional<model::Line>> items_;
  std::vector<std::size_t> server_;  // ascending positions of the server slots in items_
};

}  // namespace outbox
