#pragma once
// A parsed JSON value that keeps what the record readers need and nlohmann drops: every member
// of an object in the order given, repeated keys included, and integers apart from floats.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json {

// A JSON number as read: a non-negative integer, a negative integer, or anything else
// (a fraction, an exponent, or an integer too large for 64 bits).
using Number = std::variant<std::uint64_t, std::int64_t, double>;

struct Node;
struct Member;

using Array = std::vector<Node>;
using Object = std::vector<Member>;

struct Null {
  bool operator==(const Null&) const = default;
};

struct Node {
  std::variant<Null, bool, Number, std::string, Array, Object> value;
};

struct Member {
  std::string key;
  Node value;
};

}  // namespace json
