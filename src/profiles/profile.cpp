/*
 * Maps a world record to and from JSON and copies chosen keys from one record to another. Both
 * jobs run off the same field table, so a member left out of it is not stored and cannot be named
 * in a partial save.
 */
#include "profiles/profile.hpp"

template <>
struct json::Describe<profiles::Profile> {
  using T = profiles::Profile;
  static constexpr std::string_view expecting = "struct Profile";
  // Each string is the key in the stored file and also the name callers pass to take_keys, so
  // changing one affects both.
  static constexpr auto fields = std::tuple{
      json::field("schema", &T::schema),
      json::required("name", &T::name),
      json::field("link", &T::link),
      json::required("host", &T::host),
      json::required("port", &T::port),
      json::field("auto_login", &T::auto_login),
      json::field("tls", &T::tls),
      json::field("tls_pin", &T::tls_pin),
      json::field("login_commands", &T::login_commands),
      json::field("triggers", &T::triggers),
      json::field("aliases", &T::aliases),
      json::field("timers", &T::timers),
      json::field("mud", &T::mud),
      json::field("macros", &T::macros),
      json::field("respect_numlock", &T::respect_numlock),
      json::field("variables", &T::variables),
      json::field("map", &T::map),
      json::field("vitals", &T::vitals),
      json::field("panes", &T::panes),
      json::field("disabled_plugins", &T::disabled_plugins),
      json::field("approved_plugins", &T::approved_plugins),
      json::field("plugin_overrides", &T::plugin_overrides),
      json::field("wires", &T::wires),
      json::field("log_session", &T::log_session),
      json::field("log_timestamps", &T::log_timestamps),
      json::field("prompt_marks", &T::prompt_marks),
      json::field("encoding", &T::encoding),
      json::field("auto_reconnect", &T::auto_reconnect),
      json::field("reconnect_login", &T::reconnect_login),
      json::field("input", &T::input),
      json::field("palette", &T::palette),
      json::field("theme", &T::theme),
  };
};

namespace profiles {

base::Status take_keys(Profile& to, Profile&& from, const std::vector<std::string>& keys) {
  constexpr auto& fields = json::Describe<Profile>::fields;
  // All keys are checked before anything moves: with "host" and then "nope", the call fails and
  // the host stays as it was. An empty list succeeds and changes nothing.
  for (const auto& key : keys) {
    bool known = false;
    std::apply([&](const auto&... field) { ((known = known || field.key == key), ...); }, fields);
    if (!known || key == "name" || key == "schema") return base::err("\"" + key + "\" is not a key of a world that a save can change.");
  }
  // The members differ in type, so the comparison is made for each field at run time and both
  // branches are cast to void to give the conditional one type. Members of `from` that are not
  // listed stay intact.
  for (const auto& key : keys)
    std::apply(
        [&](const auto&... field) {
          ((field.key == key ? (void)(to.*field.member = std::move(from.*field.member)) : (void)0), ...);
        },
        fields);
  return {};
}

}  // namespace profiles

namespace json {

// The field table is visible only in this source file, so other code reaches it through this
// codec.
base::Status Codec<profiles::Profile>::read(Source& source, profiles::Profile& out) {
  return read_record(source, out);
}

void Codec<profiles::Profile>::write(Writer& writer, const profiles::Profile& value) {
  write_record(writer, value);
}

}  // namespace json
