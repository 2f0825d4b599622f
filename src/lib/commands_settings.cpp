#include "lib/commands_settings.hpp"

#include <algorithm>

#include "json/codec.hpp"
#include "json/escape.hpp"
#include "datadir/paths.hpp"

namespace lib::commands {

namespace {
// The send path reads 0 as "not yet read", so a stored 0 must not reach it.
void store_caps(ConnState& state, const settings::Settings& s) {
  state.stack_cap.store(std::max<std::uint32_t>(s.stack_cap, 1));
  state.speedwalk_cap.store(std::max<std::uint32_t>(s.speedwalk_cap, 1));
}
}  // namespace

Outcome get_settings(ConnState& state) {
  const settings::Settings stored = settings::get();
  store_caps(state, stored);
  return json::to_compact(stored);
}

Outcome save_settings(ConnState& state, settings::Settings settings) {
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
    if (out.size() > 1) out += ',';
    json::append_quoted(out, name);
  }
  out += ']';
  return out;
}
Outcome set_encoding(ConnState&, SessionId, std::optional<std::string>) { return not_built("set_encoding"); }

}  // namespace lib::commands
