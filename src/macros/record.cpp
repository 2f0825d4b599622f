/*
 * Maps a macro to and from JSON through one table of keys and member pointers, which read and
 * write both reach through the shared record helpers.
 */
#include "macros/record.hpp"

template <>
struct json::Describe<macros::Macro> {
  using T = macros::Macro;
  static constexpr std::string_view expecting = "struct Macro";
  // A member without a row here is not persisted, which is how owner stays in memory only.
  static constexpr auto fields = std::tuple{
      json::required("id", &T::id),
      json::required("name", &T::name),
      json::field("group", &T::group),
      json::field("enabled", &T::enabled),
      json::field("key", &T::key),
      json::field("priority", &T::priority),
      json::field("stop", &T::stop),
      json::field("delay_min", &T::delay_min),
      json::field("delay_max", &T::delay_max),
      json::required("action", &T::action),
  };
};

namespace json {

base::Status Codec<macros::Macro>::read(Source& source, macros::Macro& out) {
  return read_record(source, out);
}

void Codec<macros::Macro>::write(Writer& writer, const macros::Macro& value) {
  write_record(writer, value);
}

}  // namespace json
