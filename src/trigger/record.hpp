#pragma once
// The trigger and alias record, one type for both kinds of text rule, and its action. Stored in
// world files, plugin rule sets and the export file, and sent with set_triggers / set_aliases.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/codec.hpp"

namespace trigger {

enum class MatchType { regex, plain };

namespace action {
struct Gag {
  bool operator==(const Gag&) const = default;
};
struct Highlight {
  std::uint8_t color = 0;  // an indexed colour, 0 to 255
  bool operator==(const Highlight&) const = default;
};
struct Send {
  std::string command;
  bool operator==(const Send&) const = default;
};
struct Code {
  std::string source;
  bool operator==(const Code&) const = default;
};
struct Route {
  std::string pane;
  bool keep = false;
  bool operator==(const Route&) const = default;
};
}  // namespace action

// What a trigger, alias or macro does; JSON tagged by "kind": gag, highlight, send, code, route.
struct Action : std::variant<action::Gag, action::Highlight, action::Send, action::Code, action::Route> {
  using Gag = action::Gag;
  using Highlight = action::Highlight;
  using Send = action::Send;
  using Code = action::Code;
  using Route = action::Route;
  using variant::variant;
};

struct Trigger {
  std::string id;
  std::string name;
  std::string group;
  std::string pattern;
  bool enabled = true;
  bool case_sensitive = false;
  MatchType match_type = MatchType::regex;
  std::int32_t priority = 100;
  bool stop = false;
  double delay_min = 0;
  double delay_max = 0;
  bool multiline = false;
  bool prompt_only = false;
  Action action;
  // The plugin that supplied the rule; in memory only, never read or written.
  std::optional<std::string> owner;

  bool operator==(const Trigger&) const = default;
};

}  // namespace trigger

template <>
struct json::Codec<trigger::MatchType> {
  static base::Status read(Source& source, trigger::MatchType& out);
  static void write(Writer& writer, const trigger::MatchType& value);
};

template <>
struct json::Codec<trigger::Action> {
  static base::Status read(Source& source, trigger::Action& out);
  static void write(Writer& writer, const trigger::Action& value);
};

template <>
struct json::Codec<trigger::Trigger> {
  static base::Status read(Source& source, trigger::Trigger& out);
  static void write(Writer& writer, const trigger::Trigger& value);
};
