/*
 * Pins down how the JSON arguments of shell commands become typed requests, and how bad ones
 * become messages naming the key and the command. Each reader returns a result that holds either a
 * value or an error, so the tests assert ok() before they look inside. channel_ids works
 * differently: it searches any arguments for channel objects and answers with an empty list, not
 * an error, when it finds none.
 */
#include "shell/call_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShellCalls, MessageRequestReadsKindAndButtons) {
  auto r = shell::read_message_request(R"({"message":"Close it?","kind":"warning","buttons":"okCancel","title":"T"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->message, "Close it?");
  EXPECT_EQ(r->title, "T");
  EXPECT_EQ(r->kind, shell::MessageKind::warning);
  EXPECT_EQ(r->buttons, shell::Buttons::ok_cancel);

  // A null kind counts as an absent one and gives info; absent buttons give a single OK.
  auto plain = shell::read_message_request(R"({"message":"Hi","kind":null})");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->kind, shell::MessageKind::info);
  EXPECT_EQ(plain->buttons, shell::Buttons::ok);
}

TEST(ShellCalls, BadArgumentsNameTheKey) {
  struct Case {
    const char* args;
    const char* error;
  };
  // Text that is no JSON and JSON that is no object get the same message, under the name `args`
  // because no key can be blamed yet. The messages are compared whole, so any rewording has to be
  // made here too.
  const Case cases[] = {
      {"[]", "invalid args `args` for command `plugin:dialog|message`: expected an object"},
      {"{", "invalid args `args` for command `plugin:dialog|message`: expected an object"},
      {"{}", "invalid args `message` for command `plugin:dialog|message`: missing required key message"},
      {R"({"message":1})", "invalid args `message` for command `plugin:dialog|message`: expected a string"},
      {R"({"message":"m","kind":"fatal"})",
       "invalid args `kind` for command `plugin:dialog|message`: expected \"info\", \"warning\" or \"error\""},
      {R"({"message":"m","buttons":"yesNo"})",
       "invalid args `buttons` for command `plugin:dialog|message`: expected \"ok\" or \"okCancel\""},
  };
  for (const auto& c : cases) {
    auto r = shell::read_message_request(c.args);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ShellCalls, FileRequestReadsFilters) {
  // One reader serves both file dialogs; the call passed in is the command its messages name, as
  // the open dialog's rows below check.
  auto r = shell::read_file_request(shell::save_dialog_call,
                                    R"({"defaultPath":"Ankh.json","filters":[{"name":"Brask world","extensions":["json"]}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->default_path, "Ankh.json");
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].name, "Brask world");
  EXPECT_EQ(r->filters[0].extensions, std::vector<std::string>{"json"});

  // Refused in turn: filters that are no list, a filter without a name, a wildcard extension, an
  // empty extension and a title that is no string.
  for (const char* bad : {R"({"filters":{}})", R"({"filters":[{"extensions":["json"]}]})",
                          R"({"filters":[{"name":"x","extensions":["*"]}]})",
                          R"({"filters":[{"name":"x","extensions":[""]}]})", R"({"title":3})"}) {
    auto f = shell::read_file_request(shell::open_dialog_call, bad);
    ASSERT_FALSE(f.ok()) << bad;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(f.error().rfind("invalid args `", 0), 0u) << f.error();
    EXPECT_NE(f.error().find("for command `plugin:dialog|open`"), std::string::npos) << f.error();
  }
  // Empty text passes as a call without arguments, since this reader requires no key.
  EXPECT_TRUE(shell::read_file_request(shell::open_dialog_call, "").ok());
}

TEST(ShellCalls, StreamRequestNeedsACountAndAChannel) {
  auto r = shell::read_stream_request(R"({"count":3,"channel":{"__channel":7}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->count, 3u);
  EXPECT_EQ(r->channel, 7u);
  // A count must be a whole number, not negative, and 100001 is already too many. A channel is an
  // object whose one key is __channel, so a bare 7 or a second key beside it is refused.
  for (const char* bad : {R"({"count":-1,"channel":{"__channel":7}})", R"({"count":1.5,"channel":{"__channel":7}})",
                          R"({"count":100001,"channel":{"__channel":7}})", R"({"count":1,"channel":7})",
                          R"({"count":1,"channel":{"__channel":7,"x":1}})", R"({"count":1})"})
    EXPECT_FALSE(shell::read_stream_request(bad).ok()) << bad;
}

TEST(ShellCalls, SpeakTakesTextUpToAMebibyte) {
  auto r = shell::read_speak_request(R"({"text":"You are hungry.\nA rat is here.\u200b"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "You are hungry.\nA rat is here.\xE2\x80\x8B");
  // Exactly max_spoken_bytes is still accepted; the last case below has one byte more and is
  // refused.
  EXPECT_TRUE(shell::read_speak_request(R"({"text":")" + std::string(shell::max_spoken_bytes, 'a') + R"("})").ok());
  struct Case {
    std::string args;
    const char* error;
  };
  // A missing text gets the same message as one of the wrong type, unlike the message dialog,
  // which reports a missing key.
  const Case cases[] = {
      {R"({"text":7})", "invalid args `text` for command `shell:speak`: expected a string"},
      {R"({})", "invalid args `text` for command `shell:speak`: expected a string"},
      {R"({"text":")" + std::string(shell::max_spoken_bytes + 1, 'a') + R"("})",
       "invalid args `text` for command `shell:speak`: longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    auto bad = shell::read_speak_request(c.args);
    // Shortened because one case carries more than a mebibyte of text.
    ASSERT_FALSE(bad.ok()) << c.args.substr(0, 40);
    EXPECT_EQ(bad.error(), c.error);
  }
}

TEST(ShellCalls, WatchingTheReaderNeedsAChannel) {
  auto r = shell::read_watch_reader_request(R"({"channel":{"__channel":12}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->channel, 12u);
  // The id alone is not enough; it has to come wrapped in a channel object.
  auto bad = shell::read_watch_reader_request(R"({"channel":12})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `channel` for command `shell:watch_reader`: expected a channel");
}

TEST(ShellCalls, ChannelIdsAreFoundAtAnyDepth) {
  struct Case {
    const char* args;
    std::vector<std::uint64_t> ids;
  };
  const Case cases[] = {
      {R"({"sid":1,"onEvent":{"__channel":4}})", {4}},
      {R"({"a":[{"__channel":1},{"b":{"__channel":2}}]})", {1, 2}},
      // not channels: another key beside it, a negative or text id
      {R"({"a":{"__channel":1,"x":2},"b":{"__channel":-1},"c":{"__channel":"3"}})", {}},
      {"garbage", {}},
  };
  for (const auto& c : cases) {
    auto ids = shell::channel_ids(c.args);
    // Sorted because the order in which ids are found is left open.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.args;
  }
  // Deep nesting must not exhaust the stack.
  std::string deep(200000, '[');
  // The brackets are balanced, so this is well-formed JSON 200000 levels deep, and a walk that
  // called itself for each level could overflow the stack.
  deep += std::string(200000, ']');
  EXPECT_TRUE(shell::channel_ids(deep).empty());
}

}  // namespace

TEST(ShellCalls, DialogAnswerNamesItsDialog) {
  struct Case {
    const char* args;
    std::string_view dialog;
    std::optional<std::string> answer;
  };
  // The short dialog name comes back as the constant of the call that opened it. For a file
  // dialog, null and a missing answer both mean no path was chosen.
  for (const Case& c : {
           Case{R"({"dialog":"save","answer":"/tmp/a.json"})", shell::save_dialog_call, "/tmp/a.json"},
           Case{R"({"dialog":"open","answer":null})", shell::open_dialog_call, std::nullopt},
           Case{R"({"dialog":"open"})", shell::open_dialog_call, std::nullopt},
           Case{R"({"dialog":"message","answer":"Cancel"})", shell::message_dialog_call, "Cancel"},
       }) {
    auto r = shell::read_dialog_answer(c.args);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    EXPECT_EQ(r->dialog, c.dialog) << c.args;
    EXPECT_EQ(r->answer, c.answer) << c.args;
  }
  // A message dialog must have an answer and it must be a known button, so "Yes" and a missing
  // answer are refused here, though the open dialog may leave its answer out.
  for (const char* bad : {R"({"dialog":"print"})", R"({"answer":"x"})", R"({"dialog":"save","answer":3})",
                          R"({"dialog":"message","answer":"Yes"})", R"({"dialog":"message"})", "[]"}) {
    auto r = shell::read_dialog_answer(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("invalid args `", 0), 0u) << r.error();
  }
}
