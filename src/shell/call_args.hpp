#pragma once
// The calls the shell answers itself (dialogs, the automation-only stream) and the reading of
// their arguments. Their names hold ':' and '|', which no command name of the back end has.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace shell {

inline constexpr std::string_view message_dialog_call = "plugin:dialog|message";
inline constexpr std::string_view open_dialog_call = "plugin:dialog|open";
inline constexpr std::string_view save_dialog_call = "plugin:dialog|save";
// Why this page was loaded (the web process before it stopped answering or ended) and how many
// pages came before it in this run.
inline constexpr std::string_view page_start_call = "shell:page_start";
// Exists only under --automation: streams numbered messages over a channel for the tests.
inline constexpr std::string_view test_stream_call = "shell:test_stream";
// Exists only under --automation: the answer the next message, open or save dialog gives without
// being shown, since a WebDriver cannot reach GTK's dialogs.
inline constexpr std::string_view test_dialog_answer_call = "shell:test_dialog_answer";
// The window's accessible name becomes the given text, which a screen reader speaks as the window's
// new name: the page's way of having new game lines spoken.
inline constexpr std::string_view speak_call = "shell:speak";
// Whether a screen reader is at work, sent over the given channel now and on every change.
inline constexpr std::string_view watch_reader_call = "shell:watch_reader";

enum class MessageKind { info, warning, error };
enum class Buttons { ok, ok_cancel };

struct MessageRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  Buttons buttons = Buttons::ok;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "json"
};

struct FileRequest {
  std::string title;
  std::string default_path;  // a proposed file name or path (save only)
  std::vector<FileFilter> filters;
};

struct DialogAnswer {
  std::string_view dialog;            // one of the three dialog calls
  std::optional<std::string> answer;  // a path, "Ok" or "Cancel"; none is a cancelled file dialog
};

struct ChannelRequest {
  std::uint64_t channel = 0;
};

struct StreamRequest {
  std::uint64_t count = 0;
  std::uint64_t channel = 0;
};

// Each reader fails with "invalid args `{key}` for command `{name}`: {reason}".
base::Result<MessageRequest> read_message_request(std::string_view args_json);
base::Result<FileRequest> read_file_request(std::string_view call, std::string_view args_json);
base::Result<StreamRequest> read_stream_request(std::string_view args_json);
// {"text": the name to speak}.
base::Result<std::string> read_speak_request(std::string_view args_json);
// {"channel": a channel}.
base::Result<ChannelRequest> read_watch_reader_request(std::string_view args_json);
// {"dialog": "message" | "open" | "save", "answer": text or null}; a message answers "Ok" or "Cancel".
base::Result<DialogAnswer> read_dialog_answer(std::string_view args_json);

// The ids of every {"__channel": id} object inside the arguments.
std::vector<std::uint64_t> channel_ids(std::string_view args_json);

// At most this many messages per test stream, so a typo cannot flood the page.
constexpr std::uint64_t max_test_stream = 100000;

// The page speaks at most a screenful of rows at once; a name far beyond that is no batch of lines, and
// every reader on the bus would be handed a copy of it.
constexpr std::size_t max_spoken_bytes = 1 << 20;

}  // namespace shell
