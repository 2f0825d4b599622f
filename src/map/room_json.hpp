#pragma once
// Reading a map::Room: only `id` is required; the record may also be an array in field order.

#include "json/codec.hpp"
#include "map/records.hpp"

template <>
struct json::Describe<map::Room> {
  static constexpr std::string_view expecting = "struct Room";
  static constexpr auto fields = std::tuple{
      json::required("id", &map::Room::id),
      json::field("name", &map::Room::name),
      json::field("environment", &map::Room::environment),
      json::field("desc", &map::Room::desc),
      json::field("area", &map::Room::area),
      json::field("x", &map::Room::x),
      json::field("y", &map::Room::y),
      json::field("z", &map::Room::z),
  };
};
