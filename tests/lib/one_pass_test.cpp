/*
 * Runs command texts through both argument readers by way of compare and checks which one took
 * them. The first test feeds set_triggers a table of JSON texts and also pins the exact message
 * the tree reader gives, so a text that falls back has its final answer checked too. The second
 * sends shorter texts through eight other commands and checks the agreement alone. No row expects
 * `differ`, which is also what compare returns when the command lookup or the argument count
 * fails, so a mistyped command name fails its rows instead of passing quietly.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/commands_map.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_worlds.hpp"
#include "one_pass.hpp"

using testing_one_pass::Agreement;
using testing_one_pass::compare;

namespace {

constexpr Agreement reads = Agreement::one_pass_read;
// Says only that the one pass gave no value. The tree may have read the text or refused it, so a
// row that cares which must check tree_error as well.
constexpr Agreement tree = Agreement::left_to_tree;

// Spells out the whole message instead of calling the code under test, so a change of wording
// there shows up as a failure here.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// A missing key uses the same wrapper with the command named twice: missing("sid", "set_triggers")
// gives "invalid args `sid` for command `set_triggers`: command set_triggers missing required key
// sid".
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// One trigger record with `fields` spliced in before its action.
std::string rule(const std::string& fields = "") {
  // `fields` must end with its own comma, since the action follows directly; with no fields the
  // record is already valid. The record has a name before the splice, so passing "name" again
  // makes a repeated key. Broken JSON passed here goes through untouched, which the failing rows
  // rely on.
  return R"({"id":"a","name":"n","pattern":"^x",)" + fields + R"("action":{"kind":"send","command":"c"}})";
}

// Puts sid first and adds no commas between records, so callers join them. Because sid is plainly
// in the text, a row that still expects "missing sid" proves that the whole text was rejected, not
// just one record.
std::string triggers(const std::string& list) { return R"({"sid":1,"triggers":[)" + list + "]}"; }

}  // namespace

// Each row is read both ways; where the one pass reads, the tree reads the same values, and where it
// leaves the text to the tree, the tree's answer is the command's answer.
TEST(ArgumentText, OnePassReadsWhatTheParsedTreeReads) {
  struct Row {
    std::string text;
    Agreement agreement;
    // Checked on rows that expect the one pass to read as well, where it has to be empty.
    std::string tree_error;  // empty: the tree reads every argument
  };
  const std::string set_triggers = "set_triggers";
  // Valid JSON, 200 arrays one inside the other. It sits under an unknown key, yet its row expects
  // the one pass to give up while the tree reads the arguments without an error.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Number rows sit on the edges: 4294967295 is the largest u32 and 4294967296 is refused;
  // -2147483648 is the smallest i32 and 2147483648 is one past the largest. The delays take
  // integers beyond 64 bits, such as 18446744073709551616, because they are read as floating
  // point. 1e-400 underflows and is accepted, but 1e400 overflows and spoils the whole text, even
  // under an unknown key. Rows with raw bytes use ordinary literals, since a raw string would keep
  // \xff as four characters. The code row needs the j delimiter because its text contains )"
  // itself.
  const Row rows[] = {
      // records as the page sends them
      {triggers(rule()), reads, ""},
      {triggers(rule() + "," + rule(R"("group":"g","enabled":false,"case_sensitive":true,"match_type":"plain",)"
                                    R"("priority":-5,"stop":true,"delay_min":0.25,"delay_max":3,"multiline":true,)"
                                    R"("prompt_only":true,)")),
       reads, ""},
      {triggers(R"({"id":"b","name":"n","pattern":"p","action":{"kind":"highlight","color":196}},)"
                R"({"id":"c","name":"n","pattern":"p","action":{"kind":"route","pane":"Chat","keep":true}},)"
                R"j({"id":"d","name":"n","pattern":"p","action":{"kind":"code","source":"Send('x')"}},)j"
                R"({"id":"e","name":"n","pattern":"p","action":{"kind":"gag"}})"),
       reads, ""},
      {triggers(R"(["a","n","g","^x",true,false,"plain",5,false,0.5,1,false,false,{"kind":"gag"}])"), reads, ""},
      {R"(  {"triggers" : [ ] ,
           "sid" : 7 }  )", reads, ""},
      // defaults, unknown keys and nested garbage beside the known ones
      {triggers(R"({"action":{"kind":"gag"},"pattern":"p","name":"n","id":"i"})"), reads, ""},
      {R"({"junk":[{"a":[1,{"b":null}],"c":-2.5e3}],"sid":1,"triggers":[)" + rule(R"("extra":{"deep":[true,"x"]},)") +
           R"(],"more":"\u00e9"})",
       reads, ""},
      {R"({"unused":)" + deep + R"(,"sid":1,"triggers":[]})", tree, ""},
      // repeated keys keep their last value, which only the tree knows
      {triggers(rule(R"("name":"first","name":"last",)")), tree, ""},
      {triggers(R"({"id":"a","name":"n","pattern":"p","action":{"kind":"send","command":"1","command":"2"}})"), tree, ""},
      {triggers(R"({"id":"a","name":"n","pattern":"p","action":{"kind":"gag","kind":"send","command":"2"}})"), tree, ""},
      {R"({"sid":"bad","sid":1,"triggers":[]})", tree, ""},
      {R"({"sid":1,"triggers":[{}],"triggers":[]})", tree, ""},
      {triggers(rule(R"("enabled":"yes","enabled":false,)")), tree, ""},
      // wrong types and missing fields fail as the tree says
      {triggers(rule(R"("enabled":"yes",)")), tree,
       invalid("triggers", set_triggers, R"(invalid type: string "yes", expected a boolean)")},
      {triggers(rule(R"("priority":1.5,)")), tree,
       invalid("triggers", set_triggers, "invalid type: floating point `1.5`, expected i32")},
      {triggers(R"({"id":"a","name":"n","action":{"kind":"gag"}})"), tree,
       invalid("triggers", set_triggers, "missing field `pattern`")},
      {triggers(R"({"id":"a","name":"n","pattern":"p","action":{"kind":"shout"}})"), tree,
       invalid("triggers", set_triggers,
               "unknown variant `shout`, expected one of `gag`, `highlight`, `send`, `code`, `route`")},
      {R"({"sid":1})", tree, missing("triggers", set_triggers)},
      {R"({"sid":1,"triggers":{}})", tree, invalid("triggers", set_triggers, "invalid type: map, expected a sequence")},
      {R"({"triggers":[]})", tree, missing("sid", set_triggers)},
      // text that does not parse reads as an object with no keys
      {R"({"sid":1,"triggers":[)", tree, missing("sid", set_triggers)},
      {triggers("") + " x", tree, missing("sid", set_triggers)},
      {triggers("") + ",", tree, missing("sid", set_triggers)},
      {triggers(rule(R"("group":"g",,)")), tree, missing("sid", set_triggers)},
      {"", tree, missing("sid", set_triggers)},
      {"[1]", tree, missing("sid", set_triggers)},
      {"null", tree, missing("sid", set_triggers)},
      // strings: bytes that are not UTF-8, escapes
      {triggers(rule("\"group\":\"\xff\",")), tree, missing("sid", set_triggers)},
      {triggers(rule("\"group\":\"\xed\xa0\x80\",")), tree, missing("sid", set_triggers)},
      {triggers(rule(R"("group":"\q",)")), tree, missing("sid", set_triggers)},
      {triggers(rule(R"("group":"\ud800",)")), tree, missing("sid", set_triggers)},
      {triggers(rule(R"("group":"\udc00\ud800",)")), tree, missing("sid", set_triggers)},
      {triggers(rule("\"group\":\"tab\there\",")), tree, missing("sid", set_triggers)},
      {triggers(rule(R"("group":"\ud83d\ude00 \u0000 \"\\\/\b\f\n\r\t",)")), reads, ""},
      {triggers(rule("\"group\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\",")), reads, ""},
      {"\xef\xbb\xbf" + triggers(""), tree, ""},
      // numbers at and past their limits
      {R"({"sid":4294967295,"triggers":[]})", reads, ""},
      {R"({"sid":4294967296,"triggers":[]})", tree,
       invalid("sid", set_triggers, "invalid value: integer `4294967296`, expected u32")},
      {R"({"sid":-0,"triggers":[]})", tree, invalid("sid", set_triggers, "invalid value: integer `0`, expected u32")},
      {R"({"sid":1e0,"triggers":[]})", tree, invalid("sid", set_triggers, "invalid type: floating point `1.0`, expected u32")},
      {triggers(rule(R"("priority":-2147483648,)")), reads, ""},
      {triggers(rule(R"("priority":2147483648,)")), tree,
       invalid("triggers", set_triggers, "invalid value: integer `2147483648`, expected i32")},
      {triggers(rule(R"("delay_max":18446744073709551616,"delay_min":-9223372036854775809,)")), reads, ""},
      {triggers(rule(R"("delay_min":-0,"delay_max":2.5e-320,)")), reads, ""},
      {triggers(rule(R"("delay_min":1e-400,"delay_max":-1E-400,)")), reads, ""},
      {triggers(rule(R"("delay_min":1e400,)")), tree, missing("sid", set_triggers)},
      {R"({"big":-1e400,"sid":1,"triggers":[]})", tree, missing("sid", set_triggers)},
      {triggers(rule(R"("priority":01,)")), tree, missing("sid", set_triggers)},
  };
  for (const auto& row : rows) {
    // The function fixes the argument types and the string finds the keys, so the two must name
    // the same command. compare notices a mismatch only when the number of arguments differs.
    const auto compared = compare<&lib::commands::set_triggers>("set_triggers", row.text);
    // Rows have no names, so the text itself is printed to identify a failure. EXPECT rather than
    // ASSERT lets the remaining rows run.
    EXPECT_EQ(compared.agreement, row.agreement) << row.text;
    EXPECT_EQ(compared.tree_error, row.tree_error) << row.text;
  }
}

// Every command whose kinds all read in one pass goes through the same reader.
TEST(ArgumentText, OnePassServesEveryRecordListAndOptionalKind) {
  struct Row {
    // Each compare<Fn> is a separate instantiation, so the table stores a plain function pointer
    // to fit them all in one column. The lambdas below convert to it only while they capture
    // nothing.
    Agreement (*compare)(const std::string&);
    std::string text;
    Agreement agreement;
  };
  // Only the agreement is kept, so a `tree` row in this test does not tell whether the tree
  // accepted the text or reported an error.
  const auto timers = [](const std::string& t) { return compare<&lib::commands::set_timers>("set_timers", t).agreement; };
  const auto macros = [](const std::string& t) { return compare<&lib::commands::set_macros>("set_macros", t).agreement; };
  const auto vars = [](const std::string& t) { return compare<&lib::commands::set_vars>("set_vars", t).agreement; };
  const auto aliases = [](const std::string& t) { return compare<&lib::commands::set_aliases>("set_aliases", t).agreement; };
  const auto input = [](const std::string& t) {
    return compare<&lib::commands::set_input_config>("set_input_config", t).agreement;
  };
  const auto room = [](const std::string& t) { return compare<&lib::commands::map_record>("map_record", t).agreement; };
  const auto world = [](const std::string& t) { return compare<&lib::commands::save_profile>("save_profile", t).agreement; };
  const auto names = [](const std::string& t) { return compare<&lib::commands::delete_profile>("delete_profile", t).agreement; };
  // Repeated keys are tried at each depth: inside a list record (name in timers), inside a single
  // record (stack_char in cfg) and among the arguments themselves (dir, name). Optional arguments
  // may be absent or null and still read in one pass, as with prevArea and exits, but one wrong
  // element, the 5 in ["n",5], sends the whole text to the tree. Records given as arrays, such as
  // ["2"] for a room, are read by position.
  const Row rows[] = {
      {timers, R"({"sid":1,"timers":[{"id":"t","name":"tick","interval_secs":2.5,"command":"look","mode":"every"}]})", reads},
      {timers, R"({"sid":1,"timers":[{"id":"t","name":"tick","name":"tock","interval_secs":1,"command":"x"}]})", tree},
      {macros, R"({"sid":1,"macros":[{"id":"m","name":"look","key":"F1","action":{"kind":"send","command":"look"}}]})", reads},
      {vars, R"({"sid":1,"variables":[{"name":"hp","value":"10"},{"name":"sp","value":""}]})", reads},
      {vars, R"({"sid":1,"variables":[{"name":"hp","value":10}]})", tree},
      {aliases, R"({"sid":1,"aliases":[{"id":"k","name":"k","pattern":"^kk$","action":{"kind":"gag"}}]})", reads},
      {input, R"({"sid":1,"cfg":{"speedwalk_prefix":""}})", reads},
      {input, R"({"sid":1,"cfg":{"stack_char":"&","stack_char":";"}})", tree},
      {room, R"({"world":"w","room":{"id":"1","area":"A"}})", reads},
      {room, R"({"world":"w","room":["2"],"prevId":"1","prevArea":null,"dir":"n","exits":["n","s"]})", reads},
      {room, R"({"world":"w","room":{"id":"1"},"exits":null})", reads},
      {room, R"({"world":"w","room":{"id":"1"},"exits":["n",5]})", tree},
      {room, R"({"world":"w","room":{"id":"1"},"dir":"n","dir":null})", tree},
      {world, R"({"profile":{"name":"W","host":"h","port":4000}})", reads},
      {world, R"({"profile":[1,"w","","h",4000]})", reads},
      {names, R"({"name":"W"})", reads},
      {names, R"({"name":"W","name":"V"})", tree},
  };
  for (const auto& row : rows) EXPECT_EQ(row.compare(row.text), row.agreement) << row.text;
}
