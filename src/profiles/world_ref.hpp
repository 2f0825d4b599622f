#pragma once
// Which stored world a running session belongs to, so its write-backs never land in a later world
// that happens to carry the same name.

#include <cstdint>
#include <string>

namespace profiles {

// Changes whenever a world's file is removed (a delete, or a rename away).
using Incarnation = std::uint64_t;

// The exact stored name and the incarnation of its file name when the session started. An empty
// name: a connection to a bare address, which writes nothing back.
struct WorldRef {
  std::string name;
  Incarnation incarnation = 0;
};

}  // namespace profiles
