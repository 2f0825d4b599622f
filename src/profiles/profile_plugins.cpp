/*
 * Gives the plugin-related parts of a world their JSON form. Plain records list their fields in a
 * table and are read and written as records, while a wire's destination is a variant and goes
 * through the tagged codec. The records nest: an approval contains what was seen, and a wire
 * contains its destination.
 */
#include "profiles/profile_plugins.hpp"

template <>
struct json::Describe<profiles::Seen> {
  using T = profiles::Seen;
  static constexpr std::string_view expecting = "struct Seen";
  static constexpr auto fields =
      std::tuple{json::field("capabilities", &T::capabilities), json::field("author", &T::author),
                 json::field("items", &T::items), json::field("scripts", &T::scripts)};
};

// The nested `seen` value has a codec of its own, declared in the header.
template <>
struct json::Describe<profiles::Approval> {
  using T = profiles::Approval;
  static constexpr std::string_view expecting = "struct Approval";
  static constexpr auto fields =
      std::tuple{json::field("id", &T::id), json::field("digest", &T::digest),
                 json::field("version", &T::version), json::field("seen", &T::seen)};
};

template <>
struct json::Describe<profiles::PluginOverride> {
  using T = profiles::PluginOverride;
  static constexpr std::string_view expecting = "struct PluginOverride";
  static constexpr auto fields =
      std::tuple{json::field("plugin", &T::plugin), json::field("disabled", &T::disabled),
                 json::field("enabled", &T::enabled), json::field("edited", &T::edited)};
};

// Both parts are required, since an input can only be found by its plugin and its name together.
template <>
struct json::Describe<profiles::wire_to::Input> {
  using T = profiles::wire_to::Input;
  static constexpr std::string_view expecting = "struct variant WireTo::Input";
  static constexpr auto fields =
      std::tuple{json::required("plugin", &T::plugin), json::required("input", &T::input)};
};

template <>
struct json::Describe<profiles::wire_to::Command> {
  static constexpr std::string_view expecting = "struct variant WireTo::Command";
  static constexpr auto fields =
      std::tuple{json::required("command", &profiles::wire_to::Command::command)};
};

// The destination's kind is stored beside its own fields, as in {"kind": "command", "command":
// "look"}.
template <>
struct json::Tagged<profiles::WireTo> {
  static constexpr std::string_view expecting = "internally tagged enum WireTo";
  static constexpr std::string_view tag = "kind";
  // The names follow the order of the variant's alternatives, Input at index 0 and Command at
  // index 1; change both orders together, and the count with them.
  static constexpr std::array<std::string_view, 2> names = {"input", "command"};
};

// `to` is not marked required, unlike the fields inside a destination. A default-made wire holds a
// Command with empty text.
template <>
struct json::Describe<profiles::Wire> {
  using T = profiles::Wire;
  static constexpr std::string_view expecting = "struct Wire";
  static constexpr auto fields =
      std::tuple{json::field("id", &T::id), json::field("from", &T::from),
                 json::field("output", &T::output), json::field("to", &T::to)};
};

namespace json {

// These definitions must stay below the tables above: a template specialization has to be declared
// before the first use that would instantiate it.
base::Status Codec<profiles::Seen>::read(Source& s, profiles::Seen& out) { return read_record(s, out); }
void Codec<profiles::Seen>::write(Writer& w, const profiles::Seen& v) { write_record(w, v); }

base::Status Codec<profiles::Approval>::read(Source& s, profiles::Approval& out) {
  return read_record(s, out);
}
void Codec<profiles::Approval>::write(Writer& w, const profiles::Approval& v) { write_record(w, v); }

base::Status Codec<profiles::PluginOverride>::read(Source& s, profiles::PluginOverride& out) {
  return read_record(s, out);
}
void Codec<profiles::PluginOverride>::write(Writer& w, const profiles::PluginOverride& v) {
  write_record(w, v);
}

// WireTo has no field table of its own, so read_record does not fit; the tagged codec picks the
// alternative and the tables of Input and Command describe the rest.
base::Status Codec<profiles::WireTo>::read(Source& s, profiles::WireTo& out) {
  return TaggedCodec<profiles::WireTo>::read(s, out);
}
void Codec<profiles::WireTo>::write(Writer& w, const profiles::WireTo& v) {
  TaggedCodec<profiles::WireTo>::write(w, v);
}

base::Status Codec<profiles::Wire>::read(Source& s, profiles::Wire& out) { return read_record(s, out); }
void Codec<profiles::Wire>::write(Writer& w, const profiles::Wire& v) { write_record(w, v); }

}  // namespace json
