#include "lib/commands_settings.hpp"

#include "json/escape.hpp"
#include "profiles/paths.hpp"

namespace lib::commands {

Outcome get_settings(ConnState&) { return not_built("get_settings"); }
Outcome save_settings(ConnState&, Record<"Settings">) { return not_built("save_settings"); }
Outcome set_ui_locale(std::string) { return not_built("set_ui_locale"); }
Outcome working_dir(ConnState&) {
  auto folder = profiles::dir_display();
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
