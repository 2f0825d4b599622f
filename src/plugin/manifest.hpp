#pragma once
// The plugin manifest, "plugin.json": what a plugin is, which of its files hold its Lua and its
// panel, the rules it brings, the messages it sends and accepts, and the games it is for.

#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "json/codec.hpp"
#include "plugin/capability.hpp"
#include "plugin/error.hpp"
#include "plugin/locales.hpp"
#include "plugin/rules.hpp"

namespace plugin {

struct PanelSpec {
  std::string title;
  std::string html;  // file names, relative to the plugin folder
  std::string css;
  std::string js;
  bool operator==(const PanelSpec&) const = default;
};

// A named message the plugin's Lua emits (an output) or accepts (an input); wires join them.
struct Signal {
  std::string id;
  std::string label;
  bool operator==(const Signal&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::optional<PanelSpec> panel;
  std::string lua;  // the Lua entry file, relative to the plugin folder; empty for none
  Rules rules;
  std::vector<Capability> capabilities;  // derived from the Lua text on every load and write
  std::string digest;                    // likewise: 12 hexadecimal digits
  Messages messages;                     // from the "locales" folder, never from the file
  std::vector<Signal> outputs;
  std::vector<Signal> inputs;
  std::vector<std::string> targets;  // catalogue ids; empty means every game
  bool operator==(const Manifest&) const = default;
};

// Reads the text of "plugin.json". `digest` and `messages` are never read from it. Errors are the
// reader's messages, ending with " at line L column C".
base::Result<Manifest> read_manifest(std::string_view text);

// The file form (two-space pretty, no final line break) and the command form (compact).
std::string manifest_pretty(const Manifest& manifest);
std::string manifest_compact(const Manifest& manifest);
// The members of the command form without the braces, for records that extend it.
void write_manifest_fields(json::Writer& writer, const Manifest& manifest);

}  // namespace plugin

template <>
struct json::Describe<plugin::PanelSpec> {
  static constexpr std::string_view expecting = "struct PanelSpec";
  static constexpr auto fields = std::tuple{
      json::required("title", &plugin::PanelSpec::title),
      json::required("html", &plugin::PanelSpec::html), json::field("css", &plugin::PanelSpec::css),
      json::field("js", &plugin::PanelSpec::js)};
};

template <>
struct json::Describe<plugin::Signal> {
  static constexpr std::string_view expecting = "struct Signal";
  static constexpr auto fields = std::tuple{json::required("id", &plugin::Signal::id),
                                            json::field("label", &plugin::Signal::label)};
};

template <>
struct json::Describe<plugin::Manifest> {
  using M = plugin::Manifest;
  static constexpr std::string_view expecting = "struct Manifest";
  static constexpr auto fields = std::tuple{
      json::required("id", &M::id),
      json::required("name", &M::name),
      json::required("version", &M::version),
      json::field("author", &M::author),
      json::field("description", &M::description),
      json::field("panel", &M::panel),
      json::field("lua", &M::lua),
      json::field("rules", &M::rules),
      json::field("capabilities", &M::capabilities),
      json::field("digest", &M::digest).write_only(),
      json::field("messages", &M::messages).write_only().omitted_when_empty(),
      json::field("outputs", &M::outputs),
      json::field("inputs", &M::inputs),
      json::field("targets", &M::targets)};
};
