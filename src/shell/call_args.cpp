/*
 * Turns the JSON argument text of shell commands into typed request structs, or into an error that
 * names the key and the command. Each request reader first passes its text through parse_object,
 * then pulls fields one at a time and returns at the first bad one, so a caller sees one error and
 * no half-filled request. Kinds are tested before a value is taken out, because the JSON library's
 * get throws on a mismatch. Keys that a reader does not look up are ignored. channel_ids stands
 * apart: it scans the raw text of any command for channel objects and reports no errors.
 */
#include "shell/call_args.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

using nlohmann::json;

// Copies the views into owned strings, so the error text outlives the argument buffer. With key
// "kind" the text begins: invalid args `kind` for command.
std::string invalid(std::string_view key, std::string_view call, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(call) + "`: " +
         std::string(reason);
}

// Blank text counts as an empty object, so a command whose keys are all optional can be sent with
// no arguments, while a required key still fails later under its own name.
base::Result<json> parse_object(std::string_view call, std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
  json v = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text yields a discarded value, which is not an object either.
  // Broken JSON and a valid non-object such as [1] therefore share this error.
  if (!v.is_object()) return base::err(invalid("args", call, "expected an object"));
  return v;
}

// An absent or null key gives the fallback; any other kind than text is refused.
base::Result<std::string> optional_text(const json& args, const char* key, std::string_view call) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::err(invalid(key, call, "expected a string"));
  return it->get<std::string>();
}

// One bad entry rejects the whole list; a missing or null key gives an empty list.
base::Result<std::vector<FileFilter>> read_filters(const json& args, std::string_view call) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return base::err(invalid("filters", call, "expected an array"));
  for (const auto& f : *it) {
    if (!f.is_object()) return base::err(invalid("filters", call, "expected an array of objects"));
    FileFilter filter;
    auto name = f.find("name");
    if (name == f.end() || !name->is_string())
      return base::err(invalid("filters", call, "each filter needs a name"));
    filter.name = name->get<std::string>();
    auto exts = f.find("extensions");
    if (exts == f.end() || !exts->is_array())
      return base::err(invalid("filters", call, "each filter needs a list of extensions"));
    // An empty extensions array passes and leaves a filter with a name but no extensions.
    for (const auto& e : *exts) {
      if (!e.is_string()) return base::err(invalid("filters", call, "an extension must be a string"));
      std::string ext = e.get<std::string>();
      // A pattern character would widen the filter beyond what the caller named.
      if (ext.empty() || ext.find_first_of("*?[]/") != std::string::npos)
        return base::err(invalid("filters", call, "an extension must be a plain name such as \"json\""));
      // "json" and "tar.gz" get here, since a dot is not among the refused characters; "*.json"
      // does not.
      filter.extensions.push_back(std::move(ext));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Accepts exactly one shape, such as {"__channel": 7}. A second key, a negative id or a fraction
// like 7.0 is refused.
base::Result<std::uint64_t> read_channel(const json& args, std::string_view call) {
  auto ch = args.find("channel");
  // The order of tests matters: operator[] on a const object needs the key to exist, so contains
  // must come before it.
  if (ch == args.end() || !ch->is_object() || ch->size() != 1 || !ch->contains("__channel") ||
      !(*ch)["__channel"].is_number_unsigned())
    return base::err(invalid("channel", call, "expected a channel"));
  return (*ch)["__channel"].get<std::uint64_t>();
}

}  // namespace

base::Result<MessageRequest> read_message_request(std::string_view args_json) {
  const std::string_view call = message_dialog_call;
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  MessageRequest r;
  auto message = args->find("message");
  // A missing message gets its own wording, while an explicit null falls to the next check as a
  // wrong kind. An empty string is accepted.
  if (message == args->end()) return base::err(invalid("message", call, "missing required key message"));
  if (!message->is_string()) return base::err(invalid("message", call, "expected a string"));
  r.message = message->get<std::string>();
  auto title = optional_text(*args, "title", call);
  if (!title) return base::err(title.take_error());
  r.title = std::move(*title);
  auto kind = optional_text(*args, "kind", call);
  if (!kind) return base::err(kind.take_error());
  // optional_text returns an empty string for an absent key, so absent, null and "" all select
  // info. Matching is case-sensitive: "Info" is refused.
  if (kind->empty() || *kind == "info") r.kind = MessageKind::info;
  else if (*kind == "warning") r.kind = MessageKind::warning;
  else if (*kind == "error") r.kind = MessageKind::error;
  else return base::err(invalid("kind", call, "expected \"info\", \"warning\" or \"error\""));
  auto buttons = optional_text(*args, "buttons", call);
  if (!buttons) return base::err(buttons.take_error());
  if (buttons->empty() || *buttons == "ok") r.buttons = Buttons::ok;
  else if (*buttons == "okCancel") r.buttons = Buttons::ok_cancel;
  else return base::err(invalid("buttons", call, "expected \"ok\" or \"okCancel\""));
  return r;
}

// The command name comes from the caller and serves only the error texts; the keys read are the
// same whatever it is.
base::Result<FileRequest> read_file_request(std::string_view call, std::string_view args_json) {
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  FileRequest r;
  auto title = optional_text(*args, "title", call);
  if (!title) return base::err(title.take_error());
  r.title = std::move(*title);
  auto path = optional_text(*args, "defaultPath", call);
  if (!path) return base::err(path.take_error());
  r.default_path = std::move(*path);
  auto filters = read_filters(*args, call);
  if (!filters) return base::err(filters.take_error());
  r.filters = std::move(*filters);
  return r;
}

base::Result<StreamRequest> read_stream_request(std::string_view args_json) {
  const std::string_view call = test_stream_call;
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  StreamRequest r;
  auto count = args->find("count");
  // The kind test guards the get after it. The parser stores -1 as signed and 5.0 as floating
  // point, so both fail here, and zero passes.
  if (count == args->end() || !count->is_number_unsigned() || count->get<std::uint64_t>() > max_test_stream)
    return base::err(invalid("count", call, "expected an integer from 0 to 100000"));
  r.count = count->get<std::uint64_t>();
  auto channel = read_channel(*args, call);
  if (!channel) return base::err(channel.take_error());
  r.channel = *channel;
  return r;
}

base::Result<std::string> read_speak_request(std::string_view args_json) {
  const std::string_view call = speak_call;
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  auto text = args->find("text");
  if (text == args->end() || !text->is_string()) return base::err(invalid("text", call, "expected a string"));
  std::string out = text->get<std::string>();
  // size() counts UTF-8 bytes, not characters, so text outside ASCII reaches the limit with fewer
  // characters. Empty text passes.
  if (out.size() > max_spoken_bytes) return base::err(invalid("text", call, "longer than 1 MiB"));
  return out;
}

base::Result<ChannelRequest> read_watch_reader_request(std::string_view args_json) {
  const std::string_view call = watch_reader_call;
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  auto channel = read_channel(*args, call);
  if (!channel) return base::err(channel.take_error());
  return ChannelRequest{*channel};
}

base::Result<DialogAnswer> read_dialog_answer(std::string_view args_json) {
  const std::string_view call = test_dialog_answer_call;
  auto args = parse_object(call, args_json);
  if (!args) return base::err(args.take_error());
  auto dialog = optional_text(*args, "dialog", call);
  // A missing or null dialog arrives here as an empty string and matches no name below, so the key
  // is in effect required.
  if (!dialog) return base::err(dialog.take_error());
  DialogAnswer r;
  if (*dialog == "message") r.dialog = message_dialog_call;
  else if (*dialog == "open") r.dialog = open_dialog_call;
  else if (*dialog == "save") r.dialog = save_dialog_call;
  else return base::err(invalid("dialog", call, "expected \"message\", \"open\" or \"save\""));
  auto answer = args->find("answer");
  if (answer != args->end() && !answer->is_null()) {
    if (!answer->is_string()) return base::err(invalid("answer", call, "expected a string or null"));
    r.answer = answer->get<std::string>();
  }
  // Needs r.dialog set above. For open and save, any string is accepted, and a null or missing
  // answer leaves r.answer at its default.
  if (r.dialog == message_dialog_call && r.answer != "Ok" && r.answer != "Cancel")
    return base::err(invalid("answer", call, "a message answers \"Ok\" or \"Cancel\""));
  return r;
}

// Collects the id of every object shaped as read_channel expects, at any depth, including the
// root. Blank or malformed text gives an empty list, and repeated ids are kept.
std::vector<std::uint64_t> channel_ids(std::string_view args_json) {
  std::vector<std::uint64_t> ids;
  json root = json::parse(args_json.begin(), args_json.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return ids;
  // Iterative, so deeply nested arguments cannot exhaust the stack.
  std::vector<const json*> pending{&root};
  // The pointers refer into root, which must stay alive and unchanged during the walk. Taking from
  // the back visits later siblings first: {"a":{"__channel":1},"b":{"__channel":2}} gives 2, then
  // 1, so callers cannot rely on document order.
  while (!pending.empty()) {
    const json* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      if (v->size() == 1) {
        auto it = v->find("__channel");
        if (it != v->end() && it->is_number_unsigned()) {
          ids.push_back(it->get<std::uint64_t>());
          continue;
        }
      }
      // An object that is not a channel itself, such as one with "__channel" plus another key, is
      // still searched for channels inside its members.
      for (const auto& member : *v) pending.push_back(&member);
    } else if (v->is_array()) {
      for (const auto& item : *v) pending.push_back(&item);
    }
  }
  return ids;
}

}  // namespace shell
