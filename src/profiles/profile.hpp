#pragma once
// One world: its address, login and TLS choices, its own automation, presentation, plugin
// choices and routes. Stored as one JSON file per world; also the record of list_profiles,
// save_profile and the world export.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/record.hpp"
#include "json/codec.hpp"
#include "macros/record.hpp"
#include "panes/record.hpp"
#include "profiles/profile_plugins.hpp"
#include "settings/palette.hpp"
#include "timer/record.hpp"
#include "trigger/record.hpp"
#include "vars/record.hpp"

namespace profiles {

struct Profile {
  std::uint32_t schema = 0;
  std::string name;  // the world's identity; its files are named by the slug of it
  std::string link;  // shared map key of linked worlds; empty: not linked
  std::string host;
  std::uint16_t port = 0;
  bool auto_login = false;
  bool tls = false;
  std::string tls_pin;  // trusted certificate fingerprint; empty: none
  std::string login_commands;
  std::vector<trigger::Trigger> triggers;
  std::vector<trigger::Trigger> aliases;
  std::vector<timer::Timer> timers;
  std::string mud;  // catalogue id of the game; empty: none
  std::vector<macros::Macro> macros;
  bool respect_numlock = false;
  std::vector<vars::Variable> variables;
  panes::MapConfig map;
  panes::VitalsConfig vitals;
  std::vector<panes::Pane> panes;
  std::vector<std::string> disabled_plugins;
  std::vector<Approval> approved_plugins;
  std::vector<PluginOverride> plugin_overrides;
  std::vector<Wire> wires;
  bool log_session = false;
  bool log_timestamps = false;
  bool prompt_marks = true;
  std::optional<std::string> encoding;  // absent: automatic
  bool auto_reconnect = true;
  bool reconnect_login = false;
  input::InputCfg input;
  std::optional<settings::Palette> palette;  // absent: the settings' palette
  std::optional<std::string> theme;          // absent: the settings' theme

  bool operator==(const Profile&) const = default;
};

// Moves the top-level keys `keys` of `from` into `to`; "name" and "schema" are not keys a caller
// changes. Fails naming the first key that is not one, changing nothing.
base::Status take_keys(Profile& to, Profile&& from, const std::vector<std::string>& keys);

}  // namespace profiles

// Read with json::from_text<Profile> (files) or json::from_value<Profile> (command arguments);
// written with json::to_pretty (files) or json::to_compact (command results).
template <>
struct json::Codec<profiles::Profile> {
  static base::Status read(Source& source, profiles::Profile& out);
  static void write(Writer& writer, const profiles::Profile& value);
};
