/*
 * Pins down what is derived from a plugin's Lua and rules: the capabilities found by looking for
 * names in the text, the digest of rules and code, and the ordered list of code the rules
 * contribute. The expected digests are literals, so a change to the JSON form of the rules or to
 * the hashed layout makes them fail.
 */
#include "plugin/digest.hpp"

#include <gtest/gtest.h>

#include "json/codec.hpp"

using plugin::Capability;

namespace {

trigger::Trigger code_trigger(std::string source, bool enabled = true) {
  trigger::Trigger t;
  t.id = "t1";
  t.name = "T";
  t.pattern = "^x";
  t.enabled = enabled;
  t.action = trigger::action::Code{std::move(source)};
  return t;
}

}  // namespace

TEST(PluginCapabilities, NamesCountOnlyAsWholeWords) {
  using C = Capability;
  struct Case {
    std::string lua;
    std::vector<Capability> expected;
  };
  // A letter, digit or underscore next to a name spoils it, as in resend or Send1; a dot or a
  // non-ASCII byte does not. Case matters, and a name in a comment counts too. The result has a
  // fixed order, so "Diag() Send()" still lists send first.
  const Case cases[] = {
      {"", {}},
      {"Send('x')", {C::send}},
      {"SendAll('x') resend() my_Send()", {}},
      {"obj.Send('x')", {C::send}},
      {"EchoTo('pane', 'x')", {C::echo}},
      {"SharedDb('x')", {C::storage}},
      {"Diagnose() DiagX", {}},
      {"Diag()", {C::diagnostics}},
      {"Diag() Send()", {C::send, C::diagnostics}},
      {"send() echo() gmcp()", {}},
      {"-- Gmcp is read here\n", {C::gmcp}},
      {"\xC3\xA9Mssp", {C::mssp}},
      {"SendX Send", {C::send}},  // a first occurrence that does not count does not end the search
      {"Note Db Gmcp Mssp Diag Send", {C::send, C::echo, C::storage, C::gmcp, C::mssp, C::diagnostics}},
      {"DatabaseQuery_ Send1 _Echo", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::derive_caps(c.lua), c.expected) << c.lua;
}

TEST(PluginDigest, KnownVectors) {
  plugin::Rules none;
  // SHA-256 of six empty lists, a zero byte and no Lua: the first 6 bytes.
  EXPECT_EQ(plugin::digest(none, ""), "af0270f7be20");
  EXPECT_EQ(plugin::digest(none, "Send(\"x\")"), "f599f819f9be");

  plugin::Rules one;
  one.triggers.push_back(code_trigger("Send('a')"));
  ASSERT_EQ(json::to_compact(one),
            R"j({"triggers":[{"id":"t1","name":"T","group":"","pattern":"^x","enabled":true,)j"
            R"j("case_sensitive":false,"match_type":"regex","priority":100,"stop":false,)j"
            R"j("delay_min":0.0,"delay_max":0.0,"multiline":false,"prompt_only":false,)j"
            R"j("action":{"kind":"code","source":"Send('a')"}}],"aliases":[],"timers":[],)j"
            R"j("macros":[],"variables":[],"panes":[]})j");
  // The leading newline is what joins an empty entry file to the rule code.
  EXPECT_EQ(plugin::digest(one, "\nSend('a')"), "b4a2be81044d");
  // The enabled flag is part of the JSON above, so switching a rule off gives another digest
  // although its code is unchanged.
  one.triggers[0].enabled = false;
  EXPECT_EQ(plugin::digest(one, "\nSend('a')"), "bfc3af1aa7a7");
}

TEST(PluginDigest, RuleSourcesInOrderDisabledIncluded) {
  plugin::Rules rules;
  rules.timers.push_back({});
  rules.timers.back().command = "timer code";
  rules.timers.back().code = true;
  rules.timers.push_back({});
  rules.timers.back().command = "say plain";
  rules.macros.push_back({});
  rules.macros.back().action = trigger::action::Code{"macro code"};
  rules.aliases.push_back(code_trigger("alias code"));
  rules.aliases.push_back(code_trigger("", false));
  rules.triggers.push_back(code_trigger("trigger code", false));
  rules.triggers.push_back(code_trigger("x"));
  rules.triggers.back().action = trigger::action::Send{"not code"};
  // The order is triggers, aliases, macros, timers, not the order of filling above. The empty
  // alias code keeps its place as an empty entry, while the timer without the code flag and the
  // Send action add nothing.
  const std::vector<std::string_view> expected{"trigger code", "alias code", "", "macro code",
                                               "timer code"};
  EXPECT_EQ(plugin::rule_sources(rules), expected);
}
