// The command table: every command the page can call, in its fixed order, with its argument keys
// in reading order and where it runs. Each area's functions live in commands_<area>.cpp.

#include <algorithm>

#include "json/escape.hpp"
#include "lib/command.hpp"
#include "lib/commands_logs.hpp"
#include "lib/commands_map.hpp"
#include "lib/commands_plugins.hpp"
#include "lib/commands_rules.hpp"
#include "lib/commands_session.hpp"
#include "lib/commands_settings.hpp"
#include "lib/commands_worlds.hpp"

namespace lib {

namespace {

using namespace commands;
// The two short names keep each row below to one line. Only update_catalogue and report_bug take
// shared_runtime, the two whose functions reach for a default source or service; the other rows
// run on main.
constexpr Runs main_thread = Runs::main;
constexpr Runs shared_runtime = Runs::pool;

// Each row ties a name to a function by its address, as a template argument, so a function that no
// longer exists fails to compile. The keys follow the function's parameters from left to right,
// leaving out ConnState& and Later, which the page does not send. A new parameter needs its key at
// the same place: swapping two keys of the same type, such as "host" and another text, would
// compile and fill the wrong arguments.
std::vector<Command> build_table() {
  std::vector<Command> t;
  // For connect the parameters after the state are sid, host, port and on_event, so the four keys
  // stand in that order. The page's spelling is camel case where the C++ name has an underscore:
  // "onEvent" fills on_event.
  t.push_back(command<&connect>("connect", main_thread, {"sid", "host", "port", "onEvent"}));
  t.push_back(command<&connect_profile>("connect_profile", main_thread, {"sid", "name", "retry", "onEvent"}));
  t.push_back(command<&disconnect>("disconnect", main_thread, {"sid"}));
  t.push_back(command<&close_session>("close_session", main_thread, {"sid"}));
  t.push_back(command<&send>("send", main_thread, {"sid", "text"}));
  // "packages" and "versions" fill optional parameters. Without packages the function answers with
  // its whole store, so the two ways of asking share one row.
  t.push_back(command<&gmcp_state>("gmcp_state", main_thread, {"sid", "packages", "versions"}));
  // A row without a key list is for a function that takes nothing from the page.
  t.push_back(command<&list_profiles>("list_profiles", main_thread));
  t.push_back(command<&save_profile>("save_profile", main_thread, {"profile", "keys"}));
  t.push_back(command<&delete_profile>("delete_profile", main_thread, {"name"}));
  t.push_back(command<&rename_profile>("rename_profile", main_thread, {"from", "profile"}));
  t.push_back(command<&set_credentials>("set_credentials", main_thread, {"name", "username", "password"}));
  t.push_back(command<&credential_status>("credential_status", main_thread, {"name"}));
  t.push_back(command<&set_tls>("set_tls", main_thread, {"name", "enabled"}));
  t.push_back(command<&set_tls_pin>("set_tls_pin", main_thread, {"name", "fingerprint"}));
  t.push_back(command<&set_auto_reconnect>("set_auto_reconnect", main_thread, {"name", "on"}));
  t.push_back(command<&export_profile>("export_profile", main_thread, {"name", "path", "includeLogin"}));
  t.push_back(command<&import_profile>("import_profile", main_thread, {"path", "confirm", "rename"}));
  t.push_back(command<&get_settings>("get_settings", main_thread));
  t.push_back(command<&save_settings>("save_settings", main_thread, {"settings"}));
  t.push_back(command<&set_ui_locale>("set_ui_locale", main_thread, {"code"}));
  t.push_back(command<&working_dir>("working_dir", main_thread));
  t.push_back(command<&list_encodings>("list_encodings", main_thread));
  t.push_back(command<&set_encoding>("set_encoding", main_thread, {"sid", "name"}));
  t.push_back(command<&get_vars>("get_vars", main_thread, {"sid"}));
  t.push_back(command<&set_vars>("set_vars", main_thread, {"sid", "variables"}));
  t.push_back(command<&set_input_config>("set_input_config", main_thread, {"sid", "cfg"}));
  t.push_back(command<&set_triggers>("set_triggers", main_thread, {"sid", "triggers"}));
  t.push_back(command<&set_aliases>("set_aliases", main_thread, {"sid", "aliases"}));
  t.push_back(command<&set_macros>("set_macros", main_thread, {"sid", "macros"}));
  t.push_back(command<&set_timers>("set_timers", main_thread, {"sid", "timers"}));
  t.push_back(command<&fire_macro>("fire_macro", main_thread, {"sid", "key"}));
  // map_record and the other map rows down to map_relabel name functions that return void and
  // answer through a Later, while map_importing returns its Outcome. The same command template
  // takes both shapes, so the row does not show which one it is.
  t.push_back(command<&map_record>("map_record", main_thread, {"world", "room", "prevId", "prevArea", "dir", "exits"}));
  t.push_back(command<&map_area>("map_area", main_thread, {"world", "area"}));
  t.push_back(command<&map_areas>("map_areas", main_thread, {"world"}));
  t.push_back(command<&map_path>("map_path", main_thread, {"world", "fromArea", "fromId", "toArea", "toId"}));
  t.push_back(command<&map_forget>("map_forget", main_thread, {"world", "area", "roomId", "dir"}));
  t.push_back(command<&map_relabel>("map_relabel", main_thread, {"world", "area", "roomId", "newArea"}));
  t.push_back(command<&map_importing>("map_importing", main_thread, {"world"}));
  t.push_back(command<&catalog>("catalog", main_thread));
  t.push_back(command<&update_catalogue>("update_catalogue", shared_runtime));
  t.push_back(command<&catalogue_drift>("catalogue_drift", main_thread, {"name"}));
  t.push_back(command<&list_plugins>("list_plugins", main_thread));
  t.push_back(command<&session_plugins>("session_plugins", main_thread, {"sid"}));
  t.push_back(command<&refresh_plugins>("refresh_plugins", main_thread, {"sid"}));
  t.push_back(command<&plugin_message>("plugin_message", main_thread, {"sid", "plugin", "body"}));
  t.push_back(command<&plugin_file>("plugin_file", main_thread, {"id", "rel"}));
  t.push_back(command<&pack_plugin>("pack_plugin", main_thread, {"spec"}));
  t.push_back(command<&save_plugin>("save_plugin", main_thread, {"id", "spec"}));
  t.push_back(command<&plugin_orphans>("plugin_orphans", main_thread, {"name"}));
  // derive_capabilities takes no ConnState&, so its only parameter is the one the key names.
  t.push_back(command<&derive_capabilities>("derive_capabilities", main_thread, {"lua"}));
  t.push_back(command<&diag_info>("diag_info", main_thread));
  t.push_back(command<&log_tail>("log_tail", main_thread));
  t.push_back(command<&log_ui>("log_ui", main_thread, {"text"}));
  t.push_back(command<&log_ui_error>("log_ui_error", main_thread, {"text"}));
  t.push_back(command<&log_level_is_ours>("log_level_is_ours", main_thread));
  t.push_back(command<&report_bug>("report_bug", shared_runtime, {"title", "body", "diag", "world", "log", "shownLog"}));
  t.push_back(command<&get_profile>("get_profile", main_thread, {"name"}));
  t.push_back(command<&unreadable_profiles>("unreadable_profiles", main_thread));
  t.push_back(command<&settings_problem>("settings_problem", main_thread));
  return t;
}

}  // namespace

// The table is built on the first call, and C++ guarantees that this happens once even when
// several threads call together. It is const and lives until the program ends, so references and
// pointers into it stay valid.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

// Looks through the rows from the top and compares whole names, so "send" is found at the fifth
// row and "Send" is not found. If two rows had the same name, the first would win. An unknown name
// gives nullptr, which the caller has to check.
const Command* find_command(std::string_view name) {
  const auto& table = command_table();
  const auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  return found == table.end() ? nullptr : &*found;
}

// Turns plain text into a successful answer that is itself JSON: the text ok becomes "ok" with its
// quotes. Text that is JSON already must not pass through here, or the page would get it as a
// string.
Outcome json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// Answers with an error and not with a JSON value; the name map_path gives "map_path is not built
// yet."
Outcome not_built(std::string_view name) { return base::err(std::string(name) + " is not built yet."); }

}  // namespace lib
