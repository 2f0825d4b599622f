/*
 * Drives the rule-setting commands as JSON calls through lib::handle_command and checks both the
 * recorded answer and what the session holds afterwards. A call names its session by sid and the
 * test looks up the same one in the shared ConnState, so a list the command installed can be run
 * directly. set_triggers and set_aliases answer with a JSON array of the rules they left out,
 * which is empty when all of them compiled.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/bridge.hpp"
#include "lib/state.hpp"
#include "trigger/alias.hpp"
#include "calls.hpp"

using testing_calls::Answer;
using testing_calls::Recorder;

namespace {

// The answer is read as soon as handle_command returns, so this suits only commands that answer
// before returning. Without an answer the expectation fails and an empty Answer comes back, which
// avoids front() on an empty vector.
Answer call(const std::shared_ptr<lib::ConnState>& state, const std::string& name, const std::string& args) {
  Recorder recorder;
  lib::handle_command(state, recorder.call(name, args));
  const auto answers = recorder.answers();
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? Answer{} : answers.front();
}

// Runs one plain line through the list and keeps the texts of its sends in the order apply queued
// them; jobs and routed items are dropped.
std::vector<std::string> sent_for(const trigger::CompiledList& list, const std::string& text) {
  std::vector<trigger::Outbound> sends;
  std::vector<trigger::ScriptJob> jobs;
  std::vector<trigger::Routed> routed;
  std::uint32_t retract = 0;
  (void)trigger::apply(list, model::Line::plain(text), {}, sends, jobs, routed, retract);
  std::vector<std::string> out;
  for (const auto& s : sends) out.push_back(s.text);
  return out;
}

}  // namespace

TEST(RuleCommands, SetTriggersCompilesTheWorldsRulesBeforeThePlugins) {
  auto state = std::make_shared<lib::ConnState>();
  const auto session = lib::session(*state, 4);
  trigger::Trigger plugin_rule;
  plugin_rule.id = "p";
  plugin_rule.name = "p";
  plugin_rule.pattern = "hello";
  plugin_rule.action = trigger::Action::Send{"from plugin"};
  plugin_rule.owner = "greeter";
  // Must be in place before the command runs, because set_triggers compiles these rules together
  // with the ones it is given.
  session->plugin_rules.lock()->triggers.push_back(plugin_rule);

  const Answer answer = call(state, "set_triggers",
                             R"({"sid":4,"triggers":[{"id":"w","name":"w","pattern":"hel+o","action":{"kind":"send","command":"from world"}}]})");
  EXPECT_EQ(answer, (Answer{true, "[]"}));
  const trigger::CompiledList list = *session->triggers->lock();
  // Both patterns match "hello there", so the order of the two sends shows the order of the rules
  // in the list.
  EXPECT_EQ(sent_for(list, "hello there"), (std::vector<std::string>{"from world", "from plugin"}));

  // A list that fails to read leaves the installed rules as they were.
  const Answer bad = call(state, "set_triggers", R"({"sid":4,"triggers":[{"id":"x"}]})");
  EXPECT_FALSE(bad.ok);
  // Still the world's rule and the plugin's rule from the first call.
  EXPECT_EQ(session->triggers->lock()->size(), 2u);
}

TEST(RuleCommands, SetAliasesAndInputConfigReplaceTheSessionsParts) {
  auto state = std::make_shared<lib::ConnState>();
  EXPECT_EQ(call(state, "set_aliases",
                 R"({"sid":2,"aliases":[{"id":"k","name":"k","pattern":"^kk (\\w+)$","action":{"kind":"send","command":"kill %1"}}]})"),
            (Answer{true, "[]"}));
  const auto session = lib::session(*state, 2);
  const auto result = trigger::expand_alias(*session->aliases->lock(), "kk orc");
  ASSERT_TRUE(result && std::holds_alternative<trigger::AliasLines>(*result));
  EXPECT_EQ(std::get<trigger::AliasLines>(*result).lines.at(0).text, "kill orc");

  EXPECT_EQ(call(state, "set_input_config", R"({"sid":2,"cfg":{"speedwalk_prefix":""}})"), (Answer{true, "null"}));
  // The call names only the prefix; the other field is expected to be ";" all the same.
  EXPECT_EQ(*session->input.lock(), (input::InputCfg{";", ""}));
}

TEST(RuleCommands, SetTriggersAndAliasesNameTheRulesTheyLeftOut) {
  for (const std::string kind : {"triggers", "aliases"}) {
    auto state = std::make_shared<lib::ConnState>();
    const auto session = lib::session(*state, 3);
    const Answer answer =
        call(state, "set_" + kind,
             R"({"sid":3,")" + kind +
                 R"(":[{"id":"good","name":"g","pattern":"^ok$","action":{"kind":"gag"}},)"
                 R"({"id":"bad","name":"b","pattern":"a(b","action":{"kind":"gag"}},)"
                 R"({"id":"worse","name":"w","pattern":"[z","action":{"kind":"gag"}}]})");
    ASSERT_TRUE(answer.ok) << kind;
    const auto left_out = nlohmann::json::parse(answer.payload);
    // A pattern that does not compile costs only its own rule: the command succeeds, and of the
    // three rules "good" is installed while two are named in the order given.
    ASSERT_EQ(left_out.size(), 2u) << answer.payload;
    EXPECT_EQ(left_out[0]["id"], "bad");
    EXPECT_NE(left_out[0]["error"].get<std::string>().find("missing closing parenthesis"), std::string::npos);
    EXPECT_EQ(left_out[1]["id"], "worse");
    EXPECT_FALSE(left_out[1]["error"].get<std::string>().empty());
    const auto& installed = kind == "triggers" ? session->triggers : session->aliases;
    EXPECT_EQ(installed->lock()->size(), 1u) << kind;
  }
}
