/*
 * Gives a rule bundle its JSON form. The field list lives in the Describe specialisation below,
 * and the codec's read and write both go through the record helpers, so the headers that include
 * Rules need not see the list.
 */
#include "plugin/rules.hpp"

template <>
struct json::Describe<plugin::Rules> {
  using T = plugin::Rules;
  static constexpr std::string_view expecting = "struct Rules";
  static constexpr auto fields = std::tuple{
      json::field("triggers", &T::triggers), json::field("aliases", &T::aliases),
      json::field("timers", &T::timers),     json::field("macros", &T::macros),
      json::field("variables", &T::variables), json::field("panes", &T::panes)};
};

namespace json {

base::Status Codec<plugin::Rules>::read(Source& source, plugin::Rules& out) {
  return read_record(source, out);
}

void Codec<plugin::Rules>::write(Writer& writer, const plugin::Rules& value) {
  write_record(writer, value);
}

}  // namespace json
