#pragma once
// A world's presentation records: output panes, the vitals panel and the mapper's GMCP paths.
// The back end only stores and returns them; the page gives them meaning. Worlds and plugins
// both carry panes, so the records sit below both.

#include <cstdint>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace panes {

struct Pane {
  std::string id;
  std::string name;  // the routing address of the pane
  bool timestamps = false;
  std::uint32_t scrollback = 0;  // 0: the application's scrollback setting

  bool operator==(const Pane&) const = default;
};

struct Vital {
  std::string id;
  std::string label;
  std::string value;  // GMCP path of the current value
  std::string max;    // GMCP path of the maximum
  std::string color;
  bool gradient = false;

  bool operator==(const Vital&) const = default;
};

struct VitalsConfig {
  std::vector<Vital> vitals;
  std::string layout;  // "vertical", "horizontal" or empty (automatic)

  bool operator==(const VitalsConfig&) const = default;
};

struct MapField {
  std::string label;
  std::string path;

  bool operator==(const MapField&) const = default;
};

struct MapSlot {
  std::vector<MapField> options;

  bool operator==(const MapSlot&) const = default;
};

struct MapConfig {
  std::string id;
  std::string name;
  std::string exits;
  std::string environment;
  std::string desc;
  std::string area;
  std::string shape;
  std::vector<MapSlot> fields;

  bool operator==(const MapConfig&) const = default;
};

}  // namespace panes

template <>
struct json::Describe<panes::Pane> {
  using T = panes::Pane;
  static constexpr std::string_view expecting = "struct Pane";
  static constexpr auto fields =
      std::tuple{json::field("id", &T::id), json::field("name", &T::name),
                 json::field("timestamps", &T::timestamps), json::field("scrollback", &T::scrollback)};
};

template <>
struct json::Describe<panes::Vital> {
  using T = panes::Vital;
  static constexpr std::string_view expecting = "struct Vital";
  static constexpr auto fields =
      std::tuple{json::field("id", &T::id),     json::field("label", &T::label),
                 json::field("value", &T::value), json::field("max", &T::max),
                 json::field("color", &T::color), json::field("gradient", &T::gradient)};
};

template <>
struct json::Describe<panes::VitalsConfig> {
  using T = panes::VitalsConfig;
  static constexpr std::string_view expecting = "struct VitalsConfig";
  static constexpr auto fields =
      std::tuple{json::field("vitals", &T::vitals), json::field("layout", &T::layout)};
};

template <>
struct json::Describe<panes::MapField> {
  using T = panes::MapField;
  static constexpr std::string_view expecting = "struct MapField";
  static constexpr auto fields = std::tuple{json::field("label", &T::label), json::field("path", &T::path)};
};

template <>
struct json::Describe<panes::MapSlot> {
  static constexpr std::string_view expecting = "struct MapSlot";
  static constexpr auto fields = std::tuple{json::field("options", &panes::MapSlot::options)};
};

template <>
struct json::Describe<panes::MapConfig> {
  using T = panes::MapConfig;
  static constexpr std::string_view expecting = "struct MapConfig";
  static constexpr auto fields = std::tuple{
      json::field("id", &T::id),       json::field("name", &T::name),
      json::field("exits", &T::exits), json::field("environment", &T::environment),
      json::field("desc", &T::desc),   json::field("area", &T::area),
      json::field("shape", &T::shape), json::field("fields", &T::fields)};
};
