/*
 * Drives the command bridge with raw argument text and compares the answers with exact expected
 * values. Most tests go through call_once, which gives each call a fresh connection state and
 * expects a single answer; others build their own table entries around small probe functions and
 * hand them to run_command, which needs no name lookup. A Recorder collects answers and channel
 * messages, and is asked for them before a test looks at anything a worker wrote. Tests that run
 * file-writing commands set up a TempHome first, because the environment decides where those files
 * go. Several tests are ordered scripts, where later answers depend on what earlier calls stored.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "base/panic.hpp"
#include "lib/bridge.hpp"
#include "lib/command.hpp"
#include "lib/commands_worlds.hpp"
#include "calls.hpp"
#include "logs/temp_folder.hpp"

using lib::Outcome;
using testing_calls::Answer;
using testing_calls::Recorder;

namespace {

// Each call gets its own ConnState, so sessions and caps set by one call are not seen by the next;
// only files and the environment carry over. The count check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value. When no answer came, a default Answer is returned,
// since front() on an empty vector is undefined.
Answer call_once(const std::string& name, const std::string& args) {
  auto state = std::make_shared<lib::ConnState>();
  Recorder recorder;
  lib::handle_command(state, recorder.call(name, args));
  const auto answers = recorder.answers();
  EXPECT_EQ(answers.size(), 1u) << name << " " << args;
  return answers.empty() ? Answer{} : answers.front();
}

// The false is the ok flag, so comparing with this checks both that the call failed and that its
// text matches exactly.
Answer failure(std::string text) { return {false, std::move(text)}; }

// Spells out the full error text, so a change of wording in the readers shows up here. The key is
// the argument's name in the table, even when the fault lies deeper: a trigger without an id is
// reported under `triggers`, with the missing field named in the reason.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The command and the key each appear twice in this text. For "sid" and "send" it gives: invalid
// args `sid` for command `send`: command send missing required key sid.
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// A temporary HOME, so built commands reach none of the user's real files.
class TempHome {
 public:
  // The final 1 makes setenv replace a value that is already set. setenv copies the text, so the
  // temporary strings may go at the end of each line. The environment belongs to the whole
  // process, so a test must build its TempHome before its first call of a command that uses files.
  TempHome() {
    ::setenv("HOME", folder_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / ".config").c_str(), 1);
    // The credential commands must never reach a real keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_.path() / "no-bus").string()).c_str(), 1);
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  // Built before the constructor body runs, which is why the body can already use its path.
  testing_support::TempFolder folder_;
};

}  // namespace

// Compares the table row by row with a written copy, so a renamed key, another kind, a moved row
// or a changed thread fails with the row's name. The key order matters beyond looks: it decides
// which unreadable argument is reported first.
TEST(CommandTable, HoldsEveryCommandWithItsKeysKindsAndThreadInOrder) {
  struct Row {
    const char* name;
    const char* args;  // key:kind, in reading order
    // Main is the default, so a row names its thread only when the command runs on the pool, as
    // update_catalogue and report_bug do.
    lib::Runs runs = lib::Runs::main;
  };
  const Row expected[] = {
      {"connect", "sid:session id,host:text,port:port,onEvent:event channel"},
      {"connect_profile", "sid:session id,name:text,retry:flag,onEvent:event channel"},
      {"disconnect", "sid:session id"},
      {"close_session", "sid:session id"},
      {"send", "sid:session id,text:text"},
      {"gmcp_state", "sid:session id,packages:optional list of texts,versions:optional list of texts"},
      {"list_profiles", ""},
      {"save_profile", "profile:record,keys:optional list of texts"},
      {"delete_profile", "name:text"},
      {"rename_profile", "from:text,profile:record"},
      {"set_credentials", "name:text,username:text,password:text"},
      {"credential_status", "name:text"},
      {"set_tls", "name:text,enabled:flag"},
      {"set_tls_pin", "name:text,fingerprint:text"},
      {"set_auto_reconnect", "name:text,on:flag"},
      {"export_profile", "name:text,path:text,includeLogin:flag"},
      {"import_profile", "path:text,confirm:flag,rename:optional text"},
      {"get_settings", ""},
      {"save_settings", "settings:record"},
      {"set_ui_locale", "code:text"},
      {"working_dir", ""},
      {"list_encodings", ""},
      {"set_encoding", "sid:session id,name:optional text"},
      {"get_vars", "sid:session id"},
      {"set_vars", "sid:session id,variables:list of records"},
      {"set_input_config", "sid:session id,cfg:record"},
      {"set_triggers", "sid:session id,triggers:list of records"},
      {"set_aliases", "sid:session id,aliases:list of records"},
      {"set_macros", "sid:session id,macros:list of records"},
      {"set_timers", "sid:session id,timers:list of records"},
      {"fire_macro", "sid:session id,key:text"},
      {"map_record",
       "world:text,room:record,prevId:optional text,prevArea:optional text,dir:optional text,"
       "exits:optional list of texts"},
      {"map_area", "world:text,area:text"},
      {"map_areas", "world:text"},
      {"map_path", "world:text,fromArea:text,fromId:text,toArea:text,toId:text"},
      {"map_forget", "world:text,area:text,roomId:text,dir:text"},
      {"map_relabel", "world:text,area:text,roomId:text,newArea:text"},
      {"map_importing", "world:text"},
      {"catalog", ""},
      {"update_catalogue", "", lib::Runs::pool},
      {"catalogue_drift", "name:text"},
      {"list_plugins", ""},
      {"session_plugins", "sid:session id"},
      {"refresh_plugins", "sid:session id"},
      {"plugin_message", "sid:session id,plugin:text,body:text"},
      {"plugin_file", "id:text,rel:text"},
      {"pack_plugin", "spec:record"},
      {"save_plugin", "id:text,spec:record"},
      {"plugin_orphans", "name:text"},
      {"derive_capabilities", "lua:text"},
      {"diag_info", ""},
      {"log_tail", ""},
      {"log_ui", "text:text"},
      {"log_ui_error", "text:text"},
      {"log_level_is_ours", ""},
      {"report_bug", "title:text,body:text,diag:flag,world:optional text,log:flag,shownLog:optional text", lib::Runs::pool},
      {"get_profile", "name:text"},
      {"unreadable_profiles", ""},
      {"settings_problem", ""},
  };
  const auto& table = lib::command_table();
  // The literal count has to be raised by hand when a command is added. Both size checks are
  // ASSERTs because the loop indexes expected with the table's index and would run past its end if
  // the table were longer.
  ASSERT_EQ(table.size(), 59u);
  ASSERT_EQ(std::size(expected), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string args;
    for (const auto& arg : table[i].args) {
      // Joins the arguments with commas and puts none before the first. For send this builds
      // "sid:session id,text:text"; a command without arguments leaves the text empty.
      if (!args.empty()) args += ',';
      args += std::string(arg.key) + ":" + std::string(arg.kind);
    }
    EXPECT_EQ(table[i].name, expected[i].name) << "row " << i;
    EXPECT_EQ(args, expected[i].args) << expected[i].name;
    EXPECT_EQ(table[i].runs, expected[i].runs) << expected[i].name;
    // Compares addresses, not names, so the lookup must return this very row. Two rows with the
    // same name could not both pass.
    EXPECT_EQ(lib::find_command(expected[i].name), &table[i]);
  }
}

TEST(Bridge, NamesMatchExactlyOrAreNotFound) {
  // The arguments are valid for send, so a name that was trimmed, case-folded or matched by prefix
  // would get another answer than "not found". The empty name leaves two spaces in the text:
  // "Command  not found".
  for (const char* name : {"Send", " send", "send ", "SEND", "", "sen", "send\n", "plugin:dialog|message"}) {
    EXPECT_EQ(call_once(name, R"({"sid":1,"text":"x"})"), failure(std::string("Command ") + name + " not found"))
        << name;
  }
  EXPECT_EQ(lib::find_command("send")->name, "send");
}

// Each row calls a real command of the table whose readers run before its function; the stubs of
// later parts answer "… is not built yet." only once every argument has been read, and built
// commands answer their own texts.
TEST(Bridge, ReadsEveryArgumentKindWithTheReadersWording) {
  // Must exist before the rows run, because some of them pass their readers and go on to delete,
  // save or import for real.
  const TempHome temp_home;
  struct Row {
    const char* name;
    const char* args;
    std::string error;
  };
  const std::string not_built = "not built";
  const std::string reads = "reads";  // a built command that answers null once its arguments read
  // The rows pair the two sides of each limit: 4294967295 is the largest u32 and reads, one more
  // does not; for a port the step is from 65535 to 65536. A whole number out of range is an
  // "invalid value", while another JSON kind is an "invalid type", and 1.0 counts as floating
  // point although it is whole. A record may also come as an array of its fields in order. In a
  // list the first bad element is reported: [{},3] names the missing id, not the 3.
  const Row rows[] = {
      // session id
      {"disconnect", R"({"sid":0})", reads},
      {"disconnect", R"({"sid":4294967295})", reads},
      {"disconnect", R"({"sid":4294967296})", invalid("sid", "disconnect", "invalid value: integer `4294967296`, expected u32")},
      {"disconnect", R"({"sid":-1})", invalid("sid", "disconnect", "invalid value: integer `-1`, expected u32")},
      {"disconnect", R"({"sid":1.5})", invalid("sid", "disconnect", "invalid type: floating point `1.5`, expected u32")},
      {"disconnect", R"({"sid":1.0})", invalid("sid", "disconnect", "invalid type: floating point `1.0`, expected u32")},
      {"disconnect", R"({"sid":"1"})", invalid("sid", "disconnect", R"(invalid type: string "1", expected u32)")},
      {"disconnect", R"({"sid":null})", invalid("sid", "disconnect", "invalid type: null, expected u32")},
      {"disconnect", R"({"sid":true})", invalid("sid", "disconnect", "invalid type: boolean `true`, expected u32")},
      {"disconnect", R"({"sid":[1]})", invalid("sid", "disconnect", "invalid type: sequence, expected u32")},
      {"disconnect", R"({"sid":{}})", invalid("sid", "disconnect", "invalid type: map, expected u32")},
      {"disconnect", R"({})", missing("sid", "disconnect")},
      // port
      {"connect", R"({"sid":1,"host":"127.0.0.1","port":0,"onEvent":{"__channel":3}})", reads},
      {"connect", R"({"sid":1,"host":"127.0.0.1","port":65535,"onEvent":{"__channel":3}})", reads},
      {"connect", R"({"sid":1,"host":"h","port":65536,"onEvent":{"__channel":3}})",
       invalid("port", "connect", "invalid value: integer `65536`, expected u16")},
      {"connect", R"({"sid":1,"host":"h","port":4000.0,"onEvent":{"__channel":3}})",
       invalid("port", "connect", "invalid type: floating point `4000.0`, expected u16")},
      // text
      {"delete_profile", R"({"name":""})", reads},
      {"delete_profile", R"({"name":5})", invalid("name", "delete_profile", "invalid type: integer `5`, expected a string")},
      {"delete_profile", R"({"name":null})", invalid("name", "delete_profile", "invalid type: null, expected a string")},
      // flag
      {"set_tls", R"({"name":"w","enabled":false})", "w could not be read."},
      {"set_tls", R"({"name":"w","enabled":"true"})",
       invalid("enabled", "set_tls", R"(invalid type: string "true", expected a boolean)")},
      {"set_tls", R"({"name":"w","enabled":1})", invalid("enabled", "set_tls", "invalid type: integer `1`, expected a boolean")},
      // optional text
      {"import_profile", R"({"path":"/nowhere/p","confirm":false})", "Could not open that file: No such file or directory"},
      {"import_profile", R"({"path":"/nowhere/p","confirm":false,"rename":null})",
       "Could not open that file: No such file or directory"},
      {"import_profile", R"({"path":"p","confirm":false,"rename":7})",
       invalid("rename", "import_profile", "invalid type: integer `7`, expected a string")},
      // optional list of texts
      // (a list and null are read by the map commands of the wired test, which write files)
      {"map_record", R"({"world":"w","room":{"id":"1"},"exits":"n"})",
       invalid("exits", "map_record", R"(invalid type: string "n", expected a sequence)")},
      {"map_record", R"({"world":"w","room":{"id":"1"},"exits":["n",5]})",
       invalid("exits", "map_record", "invalid type: integer `5`, expected a string")},
      // event channel
      {"connect", R"({"sid":1,"host":"h","port":1,"onEvent":"__CHANNEL__:3"})",
       invalid("onEvent", "connect", R"(invalid value: string "__CHANNEL__:3", expected an event channel)")},
      {"connect", R"({"sid":1,"host":"h","port":1,"onEvent":{"id":3}})",
       invalid("onEvent", "connect", "invalid type: map, expected an event channel")},
      {"connect", R"({"sid":1,"host":"h","port":1,"onEvent":null})",
       invalid("onEvent", "connect", "invalid type: null, expected an event channel")},
      {"connect", R"({"sid":1,"host":"h","port":1})", missing("onEvent", "connect")},
      // record
      {"save_profile", R"({"profile":{}})", invalid("profile", "save_profile", "missing field `name`")},
      {"save_profile", R"({"profile":[1,"w","","h",4000]})", reads},
      {"save_profile", R"({"profile":"w"})", invalid("profile", "save_profile", R"(invalid type: string "w", expected struct Profile)")},
      {"save_profile", R"({"profile":null})", invalid("profile", "save_profile", "invalid type: null, expected struct Profile")},
      {"map_record", R"({"world":"w","room":5})", invalid("room", "map_record", "invalid type: integer `5`, expected struct Room")},
      // list of records
      {"set_triggers", R"({"sid":1,"triggers":[]})", reads},
      {"set_triggers", R"({"sid":1,"triggers":{}})", invalid("triggers", "set_triggers", "invalid type: map, expected a sequence")},
      {"set_triggers", R"({"sid":1,"triggers":[{},3]})", invalid("triggers", "set_triggers", "missing field `id`")},
      {"set_timers", R"({"sid":1,"timers":[{"name":"t"}]})", invalid("timers", "set_timers", "missing field `id`")},
      {"set_input_config", R"({"sid":1,"cfg":{"stack_char":1}})",
       invalid("cfg", "set_input_config", "invalid type: integer `1`, expected a string")},
      {"set_input_config", R"({"sid":1,"cfg":{"stack_char":"&","stack_char":";"}})", reads},
      {"map_record", R"({"world":"w","room":{}})", invalid("room", "map_record", "missing field `id`")},
      {"set_timers", R"({"sid":1})", missing("timers", "set_timers")},
  };
  // The rows share one home, so a file written by one row is there for the next. The set_tls row
  // that expects "w" to be unreadable therefore stands before the save_profile row that carries
  // "w".
  for (const auto& row : rows) {
    const Answer answer = call_once(row.name, row.args);
    // set_triggers answers the rules it left out: none here.
    const std::string read_answer = std::string(row.name) == "set_triggers" ? "[]" : "null";
    // The error field doubles as a marker: the value of reads asks for a successful answer, and
    // other text is taken as the expected failure, word for word. Comparing whole Answers also
    // catches a right text with the wrong ok flag.
    const Answer wanted = row.error == reads       ? Answer{true, read_answer}
                          : row.error == not_built ? failure(std::string(row.name) + " is not built yet.")
                                                   : failure(row.error);
    EXPECT_EQ(answer, wanted) << row.name << " " << row.args;
  }
}

// Reading stops at the first argument that fails, so the answer names one key even when several
// are bad or absent.
TEST(Bridge, ReportsOnlyTheFirstUnreadableArgumentInTableOrder) {
  struct Row {
    const char* name;
    const char* args;
    std::string error;
  };
  // For connect with only a sid, host, port and onEvent are all absent and host is named, being
  // next in the table. In the map_record row both room and prevId are bad; room is second in the
  // table and prevId third, so room is named. Text that is not JSON gets no error of its own: it
  // ends as a missing first key, just like the array, whose elements are not matched to arguments
  // by position.
  const Row rows[] = {
      {"send", R"({"sid":1})", missing("text", "send")},
      {"connect", R"({"sid":1})", missing("host", "connect")},
      // The object's own key order does not matter: sid comes first in the table.
      {"send", R"({"text":5,"sid":"x"})", invalid("sid", "send", R"(invalid type: string "x", expected u32)")},
      {"map_record", R"({"prevId":5,"room":"r","world":"w"})",
       invalid("room", "map_record", R"(invalid type: string "r", expected struct Room)")},
      {"map_path", R"({"world":"w","fromArea":"a","toArea":"b","toId":"c"})", missing("fromId", "map_path")},
      {"report_bug", R"({"title":"t","body":"b","diag":true,"world":3})",
       invalid("world", "report_bug", "invalid type: integer `3`, expected a string")},
      // Anything but an object reads as an object with no keys.
      {"send", R"([1,"x"])", missing("sid", "send")},
      {"send", R"("sid")", missing("sid", "send")},
      {"send", R"(not json at all)", missing("sid", "send")},
      {"send", "", missing("sid", "send")},
  };
  for (const auto& row : rows) EXPECT_EQ(call_once(row.name, row.args), failure(row.error)) << row.name << " " << row.args;
}

TEST(Bridge, RepeatedKeyKeepsItsLastValue) {
  // The overwritten value is not judged: "bad" does no harm once 7 follows it. With the order
  // turned round, as in the next check, the earlier good value does not help either.
  EXPECT_EQ(call_once("disconnect", R"({"sid":"bad","sid":7})"), (Answer{true, "null"}));
  EXPECT_EQ(call_once("disconnect", R"({"sid":7,"sid":"bad"})"),
            failure(invalid("sid", "disconnect", R"(invalid type: string "bad", expected u32)")));
}

TEST(Bridge, CommandWithoutArgumentsIgnoresWhateverComes) {
  // The adjacent raw strings join into one JSON array. The answer is compared as text, so the
  // order of the encodings and the absence of spaces are part of what is checked.
  const std::string names =
      R"(["UTF-8","windows-1252","ISO-8859-15","windows-1250","ISO-8859-2","windows-1251","KOI8-R",)"
      R"("windows-1253","windows-1254","gb18030","GBK","Big5","EUC-KR","Shift_JIS","EUC-JP"])";
  // The last input is not JSON at all, yet the command still succeeds: with no keys to read, no
  // reader can fail.
  for (const char* args : {"{}", R"({"sid":"x","unknown":[1,2]})", "[1,2]", "null", "garbage"})
    EXPECT_EQ(call_once("list_encodings", args), (Answer{true, names})) << args;
}

namespace {

// Functions for tables of the tests' own, run through the same readers and answering path.
struct Seen {
  // Starts with a value no row sends, so an absent argument that reaches probe as nullopt can be
  // told from a probe that never ran.
  std::optional<std::string> rename = std::string("untouched");
  std::optional<std::vector<std::string>> exits;
  std::uint16_t port = 0;
  bool flag = false;
};
// A global, because the probe is given to lib::command as a template argument and so must be a
// plain function that cannot capture anything.
Seen seen;

// The parameters are matched to the key list by position, so their order must stay that of the
// keys in the test: port, flag, rename, exits.
Outcome probe(std::uint16_t port, bool flag, std::optional<std::string> rename,
              std::optional<std::vector<std::string>> exits) {
  // The braces fill the members in the order Seen declares them, which differs from the order of
  // the parameters.
  seen = {std::move(rename), std::move(exits), port, flag};
  // The quotes inside the text are there to show that json_text escapes them: the answer is "read
  // \"all\"" with its backslashes and outer quotes.
  return lib::json_text("read \"all\"");
}

// Sends its messages before it returns, so the test can check both that they arrive in order and
// that they stay apart from the answer.
Outcome stream(shell::Channel channel) {
  for (int i = 0; i < 3; ++i) channel.send(std::to_string(i));
  return lib::json_null();
}

// Takes the connection state as its first parameter. That is supplied by the runner and has no
// key, so the entry built for it lists no arguments.
Outcome poisoned_lock(lib::ConnState& state) {
  // A holder that leaves by an exception poisons "sessions"; the next lock panics.
  try {
    // The guard must still be held when the exception leaves the block, since its release during
    // unwinding is what marks the lock as poisoned.
    auto held = state.sessions.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // This call locks sessions again and panics, so the command ends here and its return value is
  // not used.
  lib::session(state, 1);
  return lib::json_null();
}

// An ordinary standard exception with its own text. The test expects the fixed panic text instead,
// so "index 9" must not show in the answer.
Outcome throws_plain() { throw std::out_of_range("index 9"); }

// Echoes its argument, which lets a test match answers to calls. The state parameter is not an
// argument, so the key list names just "text".
Outcome from_worker(lib::ConnState&, std::string text) {
  return lib::json_text(text);
}

// Written on the worker and read by the test thread without a lock. The test has to collect the
// answer first, because the command stores the id before it returns and the answer comes after
// that.
std::thread::id worker_id;
Outcome records_thread() {
  worker_id = std::this_thread::get_id();
  return lib::json_null();
}

}  // namespace

TEST(Bridge, OptionalArgumentsReachTheFunctionAsAbsentOrAsGiven) {
  // Built here and passed straight to run_command, so the command needs no place in the real table
  // while its arguments still go through the same readers.
  const auto entry = lib::command<&probe>("probe", lib::Runs::main, {"port", "flag", "rename", "exits"});
  auto state = std::make_shared<lib::ConnState>();
  struct Row {
    const char* args;
    std::optional<std::string> rename;
    std::optional<std::vector<std::string>> exits;
  };
  // A key left out and a key set to null both arrive as nullopt, while "" and [] arrive as present
  // but empty. The last row adds letters outside ASCII and an escaped quote, which must reach the
  // function decoded.
  const Row rows[] = {
      {R"({"port":0,"flag":true})", std::nullopt, std::nullopt},
      {R"({"port":0,"flag":true,"rename":null,"exits":null})", std::nullopt, std::nullopt},
      {R"({"port":0,"flag":true,"rename":"","exits":[]})", std::string(), std::vector<std::string>{}},
      {R"({"port":0,"flag":true,"rename":"Ünï \"q\"","exits":["n","up"]})", std::string("Ünï \"q\""),
       std::vector<std::string>{"n", "up"}},
  };
  for (const auto& row : rows) {
    // Puts "untouched" back before each row, so a row cannot pass on what the one before it left
    // behind.
    seen = {};
    Recorder recorder;
    lib::run_command(entry, state, recorder.call("probe", row.args));
    EXPECT_EQ(recorder.answers(), (std::vector<Answer>{{true, R"("read \"all\"")"}})) << row.args;
    EXPECT_EQ(seen.rename, row.rename) << row.args;
    EXPECT_EQ(seen.exits, row.exits) << row.args;
    EXPECT_TRUE(seen.flag);
  }
}

TEST(Bridge, ChannelArgumentBecomesTheCallsChannel) {
  const auto entry = lib::command<&stream>("stream", lib::Runs::main, {"onEvent"});
  auto state = std::make_shared<lib::ConnState>();
  Recorder recorder;
  lib::run_command(entry, state, recorder.call("stream", R"({"onEvent":{"__channel":42}})"));
  EXPECT_EQ(recorder.answers(), (std::vector<Answer>{{true, "null"}}));
  // The number in `__channel` picks the channel: the messages are found under 42, the id given in
  // the arguments.
  EXPECT_EQ(recorder.messages(42), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Bridge, PanicInsideACommandIsAnsweredOnceWithTheFixedText) {
  auto state = std::make_shared<lib::ConnState>();
  // The three entries share one state, so from the first one on its sessions lock is poisoned and
  // the other two must still be answered. The last two run the same function on the main thread
  // and on the pool, so a throw on a worker is covered as well.
  for (const auto& entry : {lib::command<&poisoned_lock>("poisoned", lib::Runs::main),
                            lib::command<&throws_plain>("throws", lib::Runs::main),
                            lib::command<&throws_plain>("throws_on_pool", lib::Runs::pool)}) {
    Recorder recorder;
    lib::run_command(entry, state, recorder.call(std::string(entry.name), "{}"));
    EXPECT_EQ(recorder.answers(), (std::vector<Answer>{{false, lib::command_panicked}})) << entry.name;
  }
  // The bridge and the state go on working after a command panicked.
  EXPECT_TRUE(state->sessions.poisoned());
  // call_once makes a state of its own, so this shows that the panics left nothing behind that
  // stops a later call with another state.
  EXPECT_EQ(call_once("list_encodings", "{}").ok, true);
}

TEST(Bridge, PoolCommandsAnswerOnceFromAWorkerAfterTheDispatcherReturned) {
  const auto entry = lib::command<&records_thread>("on_pool", lib::Runs::pool);
  const auto reading = lib::command<&from_worker>("reads_on_pool", lib::Runs::pool, {"text"});
  auto state = std::make_shared<lib::ConnState>();
  Recorder recorder;
  lib::run_command(entry, state, recorder.call("on_pool", "{}"));
  // This has to come before the look at worker_id: once the answer is in, the command has stored
  // its thread's id.
  EXPECT_EQ(recorder.answers(), (std::vector<Answer>{{true, "null"}}));
  EXPECT_NE(worker_id, std::this_thread::get_id());

  // A second recorder, so the answer of the first call does not count among the errors.
  Recorder errors;
  lib::run_command(reading, state, errors.call("reads_on_pool", R"({"text":1})"));
  EXPECT_EQ(errors.answers(),
            (std::vector<Answer>{{false, invalid("text", "reads_on_pool", "invalid type: integer `1`, expected a string")}}));

  // The table's own pool commands read their arguments on the worker with the same errors.
  Recorder bug;
  // With body missing, the readers fail before the command's function runs, so this call sends no
  // report.
  lib::handle_command(state, bug.call("report_bug", R"({"title":"t"})"));
  EXPECT_EQ(bug.answers(), (std::vector<Answer>{failure(missing("body", "report_bug"))}));
}

// Queues many calls at once against one recorder and one state, to catch answers that are lost,
// doubled or mixed up between workers.
TEST(Bridge, ManyPoolCallsEachAnswerExactlyOnce) {
  const auto entry = lib::command<&from_worker>("echo", lib::Runs::pool, {"text"});
  auto state = std::make_shared<lib::ConnState>();
  Recorder recorder;
  constexpr int calls = 64;
  for (int i = 0; i < calls; ++i)
    lib::run_command(entry, state, recorder.call("echo", R"({"text":")" + std::to_string(i) + R"("})"));
  // Is told how many answers to expect, since they come from workers in no fixed order.
  auto answers = recorder.answers(calls);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(calls));
  std::set<std::string> payloads;
  for (const auto& a : answers) payloads.insert(a.payload);
  // The texts "0" to "63" are all different, so 64 answers with 64 different payloads mean one for
  // each call. If one call answered twice and another not at all, the count would still be 64 but
  // the set would hold 63.
  EXPECT_EQ(payloads.size(), static_cast<std::size_t>(calls));
}

// The commands that still answer "{name} is not built yet.". Each later part removes its names
// as it builds them.
TEST(Bridge, CommandsNotBuiltYet) {
  // Empty, so the test expects that no command it calls still answers as a stub.
  const std::set<std::string> not_built = {
  };
  // Built commands must not reach past this machine or the user's real files.
  const TempHome temp_home;
  const std::filesystem::path& home = temp_home.path();
  ::setenv("BRASK_REPORT_URL", "http://127.0.0.1:9/", 1);
  // These two wait on the network once built, so they are called only while still stubs.
  const std::set<std::string> network = {"update_catalogue", "report_bug"};

  // Builds a value that reads for each argument. The order of the tests matters: room and profile
  // are matched by key before the general record case, because "{}" lacks the id or the name they
  // require. The addresses stay on this machine, and the path points into the temporary home.
  auto sample = [&](const lib::ArgInfo& arg) -> std::string {
    const std::string kind(arg.kind);
    if (arg.key == "room") return R"({"id":"1"})";
    if (arg.key == "profile") return R"({"name":"Nowhere","host":"127.0.0.1","port":9})";
    if (kind == "session id") return "1";
    if (kind == "port") return "9";
    if (kind == "flag") return "false";
    if (kind == "event channel") return R"({"__channel":1})";
    if (kind == "record") return "{}";
    if (kind == "list of records") return "[]";
    if (kind == "optional text" || kind == "optional list of texts") return "null";
    if (arg.key == "host") return R"("127.0.0.1")";
    // The path is put between quotes as it is, so it must hold no character that JSON would need
    // escaped.
    if (arg.key == "path") return "\"" + (home / "file.json").string() + "\"";
    return R"("x")";
  };
  std::set<std::string> answering_not_built;
  for (const auto& entry : lib::command_table()) {
    const std::string name(entry.name);
    // Must come before the arguments are built and the command is called. With neither name in
    // not_built, both network commands are left out of the loop here.
    if (network.count(name) && !not_built.count(name)) continue;
    std::string args = "{";
    for (const auto& arg : entry.args) {
      // The text starts as "{", which has length 1, so the first pair gets no comma. For send the
      // result is {"sid":1,"text":"x"}.
      if (args.size() > 1) args += ',';
      args += "\"" + std::string(arg.key) + "\":" + sample(arg);
    }
    args += "}";
    // Samples that do not read would hide a stub behind an argument error.
    const std::function<shell::Channel(std::uint64_t)> channels = [](std::uint64_t) { return shell::Channel{}; };
    // Runs the readers alone, without the command's function. The context holds a pointer to
    // channels, so that variable must live until check returns; it hands out an empty channel for
    // whatever id is asked.
    const auto read = entry.check(lib::Json::parse(args), lib::ArgContext{entry.name, &channels});
    EXPECT_TRUE(read.ok()) << name << ": " << (read.ok() ? "" : read.error());
    if (call_once(name, args) == failure(name + " is not built yet.")) answering_not_built.insert(name);
  }
  // Comparing whole sets fails both ways: for a stub that is not listed and for a listed command
  // that has since been built.
  EXPECT_EQ(answering_not_built, not_built);
}

TEST(Bridge, WiredCommandsAnswerTheirFunctionsResultAsJson) {
  const TempHome temp_home;
  const std::filesystem::path& home = temp_home.path();

  // The answer is a JSON text, so the expected path carries its own quotes.
  EXPECT_EQ(call_once("working_dir", "{}"), (Answer{true, "\"" + (home / "Documents" / "Brask").string() + "\""}));
  EXPECT_TRUE(std::filesystem::is_directory(home / "Documents" / "Brask" / "Maps"));
  // The version and the platform are compared literally, so this line has to change with each new
  // version and holds only on 64-bit x86 Linux.
  EXPECT_EQ(call_once("diag_info", "{}"), (Answer{true, R"({"version":"0.67.0","os":"linux x86_64"})"}));
  EXPECT_EQ(call_once("log_ui", R"({"text":"modal open: settings"})"), (Answer{true, "null"}));
  EXPECT_EQ(call_once("log_ui_error", R"({"text":"TypeError"})"), (Answer{true, "null"}));
  EXPECT_EQ(call_once("log_ui", R"({"text":1})"),
            failure(invalid("text", "log_ui", "invalid type: integer `1`, expected a string")));
  const Answer ours = call_once("log_level_is_ours", "{}");
  EXPECT_TRUE(ours.ok);
  EXPECT_TRUE(ours.payload == "true" || ours.payload == "false");
  const Answer tail = call_once("log_tail", "{}");
  EXPECT_TRUE(tail.ok);
  // The log's content varies, so only the opening quote is checked, which shows that the answer is
  // a JSON text.
  EXPECT_EQ(tail.payload.front(), '"');

  // The map commands, on a map in the temporary data folder; each call opens it afresh.
  EXPECT_EQ(call_once("map_record", R"({"world":"w/1","room":{"id":"1","area":"A","x":9},"exits":["n","s"]})"),
            (Answer{true, R"("A")"}));
  // This room is an array, so "2" is taken as its first field, the id. It names no area, and the
  // answer is "A", the area of the room it was reached from. Moving "n" from room 1 also records
  // the edge that the path checks below rely on.
  EXPECT_EQ(call_once("map_record", R"({"world":"w/1","room":["2"],"prevId":"1","prevArea":"A","dir":"n","exits":null})"),
            (Answer{true, R"("A")"}));
  // The slash in the world's name becomes an underscore, so "w/1" gives one file in Maps and not a
  // folder "w" with a file in it.
  EXPECT_TRUE(std::filesystem::is_regular_file(home / "Documents" / "Brask" / "Maps" / "w_1.db"));
  EXPECT_EQ(call_once("map_areas", R"({"world":"w/1"})"), (Answer{true, R"(["A"])"}));
  EXPECT_EQ(call_once("map_path", R"({"world":"w/1","fromArea":"A","fromId":"1","toArea":"A","toId":"2"})"),
            (Answer{true, R"([{"dir":"n","area":"A","id":"2"}])"}));
  // Edges run one way: going "n" from 1 to 2 gives no way back, and a missing path is answered
  // with null, not with an error.
  EXPECT_EQ(call_once("map_path", R"({"world":"w/1","fromArea":"A","fromId":"2","toArea":"A","toId":"1"})"),
            (Answer{true, "null"}));
  // The 0 goes with an edge that stays: the listing of area B below still holds the one from 1 to
  // 2.
  EXPECT_EQ(call_once("map_forget", R"({"world":"w/1","area":"A","roomId":"1","dir":"n"})"), (Answer{true, "0"}));
  // Names just room 2, yet answers 2: room 1 moves along with it, as the listing of area B shows.
  EXPECT_EQ(call_once("map_relabel", R"({"world":"w/1","area":"A","roomId":"2","newArea":"B"})"), (Answer{true, "2"}));
  // Depends on the calls above. Room 1 was sent with x 9 but is stored at 0,0, and room 2 lies one
  // step north of it, at y -1, so y grows to the south.
  EXPECT_EQ(call_once("map_area", R"({"world":"w/1","area":"B"})"),
            (Answer{true, R"({"rooms":{"1":{"id":"1","name":"","environment":"","desc":"","area":"B","x":0,"y":0,"z":0},)"
                          R"("2":{"id":"2","name":"","environment":"","desc":"","area":"B","x":0,"y":-1,"z":0}},)"
                          R"("edges":[{"from":"1","to":"2","dir":"n"}]})"}));
}

TEST(Bridge, SettingsCommandsStoreTheCapsRaisedToOne) {
  const TempHome home;
  // Kept for the whole test, unlike the state in call_once, because the caps to be checked live in
  // it.
  auto state = std::make_shared<lib::ConnState>();
  auto call = [&](const std::string& name, const std::string& args) {
    Recorder recorder;
    lib::handle_command(state, recorder.call(name, args));
    // Using at(0) makes a call without an answer throw and fail the test, where plain indexing
    // would be undefined.
    return recorder.answers().at(0);
  };

  // A new state holds 0 until settings are read. Calling get_settings is what loads the caps, so
  // 100 and 300 appear only after it.
  EXPECT_EQ(state->stack_cap.load(), 0u);
  const Answer defaults = call("get_settings", "{}");
  ASSERT_TRUE(defaults.ok);
  // A result of 0 from rfind with start 0 means the payload begins with this text. The rest of the
  // defaults is left open, so a new setting further on does not break the check.
  EXPECT_EQ(defaults.payload.rfind(R"({"language":"","theme":"dark",)", 0), 0u) << defaults.payload;
  EXPECT_EQ(state->stack_cap.load(), 100u);
  EXPECT_EQ(state->speedwalk_cap.load(), 300u);

  // A cap of 0 is raised to 1, while 7 is kept as it is. The record gives just three fields, so
  // the others may be left out.
  EXPECT_EQ(call("save_settings", R"({"settings":{"stack_cap":0,"speedwalk_cap":7,"theme":"light"}})"),
            (Answer{true, "null"}));
  EXPECT_EQ(state->stack_cap.load(), 1u);
  EXPECT_EQ(state->speedwalk_cap.load(), 7u);
  const Answer saved = call("get_settings", "{}");
  EXPECT_NE(saved.payload.find(R"("theme":"light")"), std::string::npos) << saved.payload;

  // A bad record changes nothing: the function never runs.
  EXPECT_EQ(call("save_settings", R"({"settings":{"stack_cap":-3}})"),
            failure(invalid("settings", "save_settings", "invalid value: integer `-3`, expected u32")));
  // Still the 1 from the earlier save, so the rejected -3 did not reach the state.
  EXPECT_EQ(state->stack_cap.load(), 1u);
  EXPECT_EQ(call("set_ui_locale", R"({"code":"de-AT"})"), (Answer{true, "null"}));
}
