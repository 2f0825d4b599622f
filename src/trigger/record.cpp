/*
 * Ties the trigger record types to their JSON form. The upper part is compile-time data: the texts
 * of the match type, the tag and names of the action variant, and the key of each stored struct
 * member. The Codec functions at the end hand that data to the generic codecs, so those templates
 * are instantiated here and other files need only the declarations. The specialisations must stay
 * above these functions, because a template may not be specialised after its first use.
 */
#include "trigger/record.hpp"

template <>
struct json::Names<trigger::MatchType> {
  static constexpr std::string_view expecting = "enum MatchType";
  // In enumerator order, regex = 0 and plain = 1; a new enumerator needs its text at the matching
  // position.
  static constexpr std::array<std::string_view, 2> names = {"regex", "plain"};
};

template <>
struct json::Describe<trigger::action::Highlight> {
  static constexpr std::string_view expecting = "struct variant Action::Highlight";
  static constexpr auto fields = std::tuple{json::required("color", &trigger::action::Highlight::color)};
};

template <>
struct json::Describe<trigger::action::Send> {
  static constexpr std::string_view expecting = "struct variant Action::Send";
  static constexpr auto fields = std::tuple{json::required("command", &trigger::action::Send::command)};
};

template <>
struct json::Describe<trigger::action::Code> {
  static constexpr std::string_view expecting = "struct variant Action::Code";
  static constexpr auto fields = std::tuple{json::required("source", &trigger::action::Code::source)};
};

template <>
struct json::Describe<trigger::action::Route> {
  static constexpr std::string_view expecting = "struct variant Action::Route";
  // Both keys are required, although keep has a default of false in the struct.
  static constexpr auto fields = std::tuple{json::required("pane", &trigger::action::Route::pane),
                                            json::required("keep", &trigger::action::Route::keep)};
};

template <>
struct json::Tagged<trigger::Action> {
  static constexpr std::string_view expecting = "internally tagged enum Action";
  static constexpr std::string_view tag = "kind";
  // In the order of the variant's alternatives, from Gag at index 0 to Route at index 4. Gag has
  // no members and so no Describe above.
  static constexpr std::array<std::string_view, 5> names = {"gag", "highlight", "send", "code",
                                                            "route"};
};

template <>
struct json::Describe<trigger::Trigger> {
  using T = trigger::Trigger;
  static constexpr std::string_view expecting = "struct Trigger";
  // The owner member is left out here, yet operator== compares it: a rule that has an owner does
  // not equal a fresh copy read back from its JSON.
  static constexpr auto fields = std::tuple{
      json::required("id", &T::id),
      json::required("name", &T::name),
      json::field("group", &T::group),
      json::required("pattern", &T::pattern),
      json::field("enabled", &T::enabled),
      json::field("case_sensitive", &T::case_sensitive),
      json::field("match_type", &T::match_type),
      json::field("priority", &T::priority),
      json::field("stop", &T::stop),
      json::field("delay_min", &T::delay_min),
      json::field("delay_max", &T::delay_max),
      json::field("multiline", &T::multiline),
      json::field("prompt_only", &T::prompt_only),
      json::required("action", &T::action),
  };
};

namespace json {

base::Status Codec<trigger::MatchType>::read(Source& source, trigger::MatchType& out) {
  return NamesCodec<trigger::MatchType>::read(source, out);
}

void Codec<trigger::MatchType>::write(Writer& writer, const trigger::MatchType& value) {
  NamesCodec<trigger::MatchType>::write(writer, value);
}

base::Status Codec<trigger::Action>::read(Source& source, trigger::Action& out) {
  return TaggedCodec<trigger::Action>::read(source, out);
}

void Codec<trigger::Action>::write(Writer& writer, const trigger::Action& value) {
  TaggedCodec<trigger::Action>::write(writer, value);
}

base::Status Codec<trigger::Trigger>::read(Source& source, trigger::Trigger& out) {
  return read_record(source, out);
}

void Codec<trigger::Trigger>::write(Writer& writer, const trigger::Trigger& value) {
  write_record(writer, value);
}

}  // namespace json
