#pragma once
// How a world ties itself to plugins: the user's approvals, the world's overrides of plugins'
// items, and the wires that route what scripts announce to plugin inputs or game commands.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "json/codec.hpp"
#include "plugin/capability.hpp"
#include "plugin/rules.hpp"

namespace profiles {

// What the user was shown when approving a plugin for a world.
struct Seen {
  std::vector<plugin::Capability> capabilities;
  std::string author;
  std::uint64_t items = 0;
  bool scripts = false;

  bool operator==(const Seen&) const = default;
};

// A world's consent to run one of the user's plugins: both id and digest must match it.
struct Approval {
  std::string id;
  std::string digest;
  std::string version;
  Seen seen;

  bool operator==(const Approval&) const = default;
};

// A world's switches and edits over one plugin's items.
struct PluginOverride {
  std::string plugin;
  std::vector<std::string> disabled;
  std::vector<std::string> enabled;
  plugin::Rules edited;

  bool operator==(const PluginOverride&) const = default;
};

namespace wire_to {
struct Input {
  std::string plugin;
  std::string input;
  bool operator==(const Input&) const = default;
};
struct Command {
  std::string command;
  bool operator==(const Command&) const = default;
};
}  // namespace wire_to

// Where a wire delivers: a running plugin's named input, or a command to the game.
// A wire without a destination sends an empty command, which sends nothing.
struct WireTo : std::variant<wire_to::Input, wire_to::Command> {
  using Input = wire_to::Input;
  using Command = wire_to::Command;
  using variant::variant;
  WireTo() : variant(Command{}) {}
};

// A route from an output of a plugin (or of the world's own scripts: empty `from`).
struct Wire {
  std::string id;
  std::string from;
  std::string output;
  WireTo to;

  bool operator==(const Wire&) const = default;
};

}  // namespace profiles

template <>
struct json::Codec<profiles::Seen> {
  static base::Status read(Source& source, profiles::Seen& out);
  static void write(Writer& writer, const profiles::Seen& value);
};

template <>
struct json::Codec<profiles::Approval> {
  static base::Status read(Source& source, profiles::Approval& out);
  static void write(Writer& writer, const profiles::Approval& value);
};

template <>
struct json::Codec<profiles::PluginOverride> {
  static base::Status read(Source& source, profiles::PluginOverride& out);
  static void write(Writer& writer, const profiles::PluginOverride& value);
};

template <>
struct json::Codec<profiles::WireTo> {
  static base::Status read(Source& source, profiles::WireTo& out);
  static void write(Writer& writer, const profiles::WireTo& value);
};

template <>
struct json::Codec<profiles::Wire> {
  static base::Status read(Source& source, profiles::Wire& out);
  static void write(Writer& writer, const profiles::Wire& value);
};
