/*
 * Answers the page's requests about settings, the data folder and character sets, with JSON text
 * or an error. Reading and saving settings both refresh the two caps in ConnState, which the send
 * path reads. A character set goes into the object the session shares with its connection's loop,
 * and starting another connection replaces that object.
 */
#include "lib/commands_settings.hpp"

#include <algorithm>

#include "json/codec.hpp"
#include "json/escape.hpp"
#include "charset/charset.hpp"
#include "datadir/paths.hpp"
#include "logs/log.hpp"

namespace lib::commands {

namespace {
// The send path reads 0 as "not yet read", so a stored 0 must not reach it.
void store_caps(ConnState& state, const settings::Settings& s) {
  // Only 0 changes: it becomes 1, while 50 stays 50.
  state.stack_cap.store(std::max<std::uint32_t>(s.stack_cap, 1));
  state.speedwalk_cap.store(std::max<std::uint32_t>(s.speedwalk_cap, 1));
}
}  // namespace

Outcome get_settings(ConnState& state) {
  const settings::Settings stored = settings::get();
  store_caps(state, stored);
  // The answer keeps the stored numbers, so a cap of 0 is shown as 0 though the state holds 1.
  return json::to_compact(stored);
}

Outcome settings_problem(ConnState&) {
  const auto problem = settings::unreadable();
  if (!problem) return json_null();
  std::string out = "{\"error\":";
  json::append_quoted(out, problem->error);
  out += ",\"kept\":";
  json::append_quoted(out, problem->kept_as);
  out += '}';
  return out;
}

Outcome save_settings(ConnState& state, settings::Settings settings) {
  // The caps change before the write, and a failed save does not put the old ones back.
  store_caps(state, settings);
  if (auto saved = settings::apply_and_save(settings); !saved) return base::err(saved.take_error());
  return json_null();
}

Outcome set_ui_locale(std::string code) {
  settings::set_ui_locale(code);
  return json_null();
}

Outcome working_dir(ConnState&) {
  auto folder = datadir::dir_display();
  if (!folder) return base::err(folder.take_error());
  return json_text(*folder);
}
Outcome list_encodings() {
  static constexpr const char* names[] = {"UTF-8",        "windows-1252", "ISO-8859-15", "windows-1250", "ISO-8859-2",
                                          "windows-1251", "KOI8-R",       "windows-1253", "windows-1254", "gb18030",
                                          "GBK",          "Big5",         "EUC-KR",      "Shift_JIS",    "EUC-JP"};
  std::string out = "[";
  for (const char* name : names) {
    // The opening bracket alone has size 1, so the first name gets no comma.
    if (out.size() > 1) out += ',';
    json::append_quoted(out, name);
  }
  out += ']';
  return out;
}
Outcome set_encoding(ConnState& state, SessionId sid, std::optional<std::string> name) {
  // An unknown name is only logged: read.encoding is still set and the answer is null.
  const auto read = charset::read_profile(name);
  if (read.unknown)
    logs::warn("brask::profiles", charset::unknown_encoding_warning, {logs::display("encoding", *read.unknown)});
  // Explicit only when named: the game may then not switch the character set away from it.
  session(state, sid)->charset->set(read.encoding, name.has_value());
  return json_null();
}

}  // namespace lib::commands
