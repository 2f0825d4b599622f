// Send, Echo, EchoTo, Note, Gag, Log, Emit, On and Panel: what a script asks of the session.

#include <array>
#include <string>

#include "base/space.hpp"
#include "logs/log.hpp"
#include "script/api.hpp"
#include "script/json_lua.hpp"

namespace script {

namespace {

struct ColourName {
  std::string_view name;
  std::uint8_t index;
};

// Several names may share an index, as grey and gray do. The size must match the list: a spare
// entry would have an empty name and index 0, so a blank colour would come out as black.
constexpr std::array<ColourName, 19> colour_names = {{
    {"black", 0},         {"red", 1},           {"green", 2},         {"yellow", 3},
    {"blue", 4},          {"magenta", 5},       {"purple", 5},        {"cyan", 6},
    {"white", 7},         {"grey", 8},          {"gray", 8},          {"bright red", 9},
    {"bright green", 10}, {"bright yellow", 11}, {"bright blue", 12}, {"bright magenta", 13},
    {"bright purple", 13}, {"bright cyan", 14}, {"bright white", 15},
}};

// Ignores outer white space and ASCII case: " Bright Red " becomes "bright red" and gives 9. Inner
// spacing must match the table exactly.
std::optional<std::uint8_t> colour_index(std::string_view colour) {
  std::string_view trimmed = base::trim_space(colour);
  // Keeps the copy below within its buffer. The longest name, "bright magenta", has 14 characters,
  // so no known colour is refused; a longer name added to the table needs both sizes raised.
  if (trimmed.size() > 16) return std::nullopt;
  char lower[16];
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower, trimmed.size());
  for (const auto& entry : colour_names) {
    if (entry.name == key) return entry.index;
  }
  return std::nullopt;
}

int l_send(lua_State* L) {
  Run& run = current(L);
  std::string_view text = arg_text(L, 1);
  // Charged before the copy is made, so a text that does not fit is never queued.
  if (!charge_entry(run, text.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.out.to_send.emplace_back(text); })) return raise(L, run);
  return 0;
}

int l_echo(lua_State* L) {
  Run& run = current(L);
  std::string_view text = arg_text(L, 1);
  if (!charge_entry(run, text.size())) return raise_text(L, "not enough memory");
  // Echo and Note share this list, which keeps their lines in the order the script wrote them. The
  // false and the empty colour mark an Echo.
  if (!guarded(run, [&] { run.out.injected.push_back(Injected{std::string(text), false, std::nullopt}); })) {
    return raise(L, run);
  }
  return 0;
}

int l_echo_to(lua_State* L) {
  Run& run = current(L);
  std::string_view pane = arg_text(L, 1);
  std::string_view text = arg_text(L, 2);
  // Lines past the limit are dropped without an error and before any charge, and the script goes
  // on. Emit, by contrast, raises at its limit.
  if (run.out.pane_lines.size() >= max_pane_lines) return 0;
  if (!charge_entry(run, pane.size() + text.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.out.pane_lines.emplace_back(pane, text); })) return raise(L, run);
  return 0;
}

int l_note(lua_State* L) {
  Run& run = current(L);
  std::string_view text = arg_text(L, 1);
  std::optional<std::string_view> colour = opt_text(L, 2);
  // Stays empty when no colour is given; 0 cannot stand for that, as it is black.
  std::optional<std::uint8_t> index;
  if (colour) {
    index = colour_index(*colour);
    if (!index) {
      // Takes the text from the stack again because %s needs a terminated string, which a
      // string_view does not promise.
      lua_pushfstring(L, "no colour called \"%s\"", lua_tostring(L, 2));
      return lua_error(L);
    }
  }
  if (!charge_entry(run, text.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.out.injected.push_back(Injected{std::string(text), true, index}); })) {
    return raise(L, run);
  }
  return 0;
}

int l_gag(lua_State* L) {
  Run& run = current(L);
  run.out.gagged = true;
  return 0;
}

int l_log(lua_State* L) {
  Run& run = current(L);
  std::string_view text = arg_text(L, 1);
  // Written at once rather than queued in run.out, so there is no entry to charge.
  if (!guarded(run, [&] { logs::info("brask::script::log", text); })) return raise(L, run);
  return 0;
}

// The JSON text of the argument into run.text; the failure text (with its prefix) otherwise.
bool json_of(lua_State* L, Run& run, int idx, const char* prefix, const char* too_large) {
  // True only if the conversion ran to its end and left no failure text. Success must clear
  // run.failure, or the text of an earlier error that the script caught would make this call fail
  // too. The JSON goes into run.text, so callers hold no string of their own when they raise.
  return guarded(run, [&] {
    auto json = to_json(L, idx);
    if (json) {
      run.text = std::move(*json);
      run.failure.clear();
      return;
    }
    switch (json.error().kind) {
      case JsonError::Kind::unconvertible: run.failure = std::string(prefix) + json.error().reason; break;
      case JsonError::Kind::too_large: run.failure = too_large; break;
      case JsonError::Kind::time: run.failure = time_limit_text; break;
    }
  }) && run.failure.empty();
}

int l_emit(lua_State* L) {
  Run& run = current(L);
  std::string_view output = arg_text(L, 1);
  // A missing message becomes nil in slot 2, so the conversion has a real value to look at.
  lua_settop(L, 2);
  if (!json_of(L, run, 2, "that is not something that can be emitted: ", "that message is too large to emit")) {
    return raise(L, run);
  }
  // Checked after the conversion, so a message that cannot be converted reports that even when the
  // queue is full.
  if (run.out.emits.size() >= max_emits) return raise_text(L, "too many emits from one run");
  // The size has to be read here, before run.text is moved into the queue.
  if (!charge_entry(run, output.size() + run.text.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.out.emits.push_back(net::Emit{std::string(output), std::move(run.text)}); })) {
    return raise(L, run);
  }
  return 0;
}

// Handlers are kept in the Lua registry by name, one for each: a second On with the same name
// replaces the first.
int l_on(lua_State* L) {
  current(L);
  arg_text(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  // The table is made on first use. The value found instead is popped, and the new table is pushed
  // twice because setfield takes one copy. Either way the table is on top for the rawset below.
  if (lua_getfield(L, LUA_REGISTRYINDEX, input_handlers_key) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, input_handlers_key);
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_rawset(L, -3);
  return 0;
}

int l_panel_on(lua_State* L) {
  current(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Drops extra arguments so that the function is on top, where setfield takes it. There is a
  // single panel handler: a later call replaces it, and nil is refused by the check above.
  lua_settop(L, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, panel_handler_key);
  return 0;
}

int l_panel_send(lua_State* L) {
  Run& run = current(L);
  // Makes a missing message nil and drops extras, so slot 1 is the only value.
  lua_settop(L, 1);
  if (!json_of(L, run, 1, "that is not something a panel can be sent: ", "that message is too large to send to a panel")) {
    return raise(L, run);
  }
  if (!charge_entry(run, run.text.size())) return raise_text(L, "not enough memory");
  if (!guarded(run, [&] { run.out.panel_messages.push_back(std::move(run.text)); })) return raise(L, run);
  return 0;
}

}  // namespace

// Only Send and the echo group depend on capabilities; the functions below them are added for
// every run.
void add_output_api(lua_State* L, int globals, Run& run) {
  if (run.caps.send) add_function(L, globals, Name::send, &l_send, run);
  if (run.caps.echo) {
    add_function(L, globals, Name::echo, &l_echo, run);
    add_function(L, globals, Name::echo_to, &l_echo_to, run);
    add_function(L, globals, Name::note, &l_note, run);
  }
  add_function(L, globals, Name::emit, &l_emit, run);
  add_function(L, globals, Name::on, &l_on, run);
  // The key stays under the new table while its functions are added by index, and the rawset then
  // takes both.
  push_name(L, Name::panel);
  lua_createtable(L, 0, 2);
  int panel = lua_gettop(L);
  add_function(L, panel, Name::panel_on, &l_panel_on, run);
  add_function(L, panel, Name::panel_send, &l_panel_send, run);
  lua_rawset(L, globals);
  add_function(L, globals, Name::gag, &l_gag, run);
  add_function(L, globals, Name::log, &l_log, run);
}

}  // namespace script
