#pragma once
// What rules ask for: commands to send, Lua to run, lines for panes. Rules produce these as
// values; the session loop and the send path carry them out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/line.hpp"
#include "trigger/regex.hpp"

namespace trigger {

using Delay = std::chrono::duration<double>;

// One command line a rule wants sent, at once or after its delay.
struct Outbound {
  std::string text;
  std::optional<Delay> delay;
  std::optional<std::string> owner = {};  // the plugin whose rule made it; none for the world's own

  static Outbound now(std::string text) { return Outbound{std::move(text), std::nullopt}; }
  friend bool operator==(const Outbound&, const Outbound&) = default;
};

// The captures of one match, as scripts see them.
struct Matches {
  std::vector<std::string> groups;                           // 0 is the whole match
  std::vector<std::pair<std::string, std::string>> named;    // only groups that took part
  friend bool operator==(const Matches&, const Matches&) = default;
};

struct RuleRef {
  std::string id;
  std::string name;
  friend bool operator==(const RuleRef&, const RuleRef&) = default;
};

// Lua code to run for a rule, in its plugin's state (owner) or the session's own.
struct ScriptJob {
  std::string source;
  Matches matches;
  std::optional<RuleRef> rule;
  std::optional<std::string> owner;
  std::optional<Delay> delay;
  friend bool operator==(const ScriptJob&, const ScriptJob&) = default;
};

// A copy of a matched line for a named output pane.
struct Routed {
  std::string pane;
  model::Line line;
  bool keep = false;
  friend bool operator==(const Routed&, const Routed&) = default;
};

// Captures of one match over the text that was searched.
struct MatchView {
  std::string_view text;
  const std::vector<Capture>* captures = nullptr;
  const std::vector<std::pair<std::size_t, std::string>>* names = nullptr;

  // The group's text, or empty when it does not exist or did not take part.
  std::string_view group(std::size_t index) const;
  std::string_view named(std::string_view name) const;
  // The first group of that name that took part in the match.
  std::optional<std::size_t> named_group(std::string_view name) const;
};

Matches extract(const MatchView& match, const std::vector<std::string>& names);

// Each non-blank line of a send text becomes one command with %-sequences filled from the match,
// its own drawn delay and the rule's owner.
std::vector<Outbound> expand_lines(std::string_view text, const MatchView& match, double delay_min, double delay_max,
                                   const std::optional<std::string>& owner = std::nullopt);

// A delay drawn uniformly from [min, max), both clamped to 0..120 s; none when both are 0.
std::optional<Delay> draw_delay(double delay_min, double delay_max);

}  // namespace trigger
