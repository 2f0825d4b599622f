/*
 * Ties the timer record and its mode to JSON. Two tables hold the names, and the codecs declared
 * in the header pass their work to the generic helpers. The tables come before the codec bodies
 * because a specialization must be declared before its first use.
 */
#include "timer/record.hpp"

template <>
struct json::Names<timer::Mode> {
  static constexpr std::string_view expecting = "enum Mode";
  // Same order as the enumerators of `Mode`: every, then at.
  static constexpr std::array<std::string_view, 2> names = {"every", "at"};
};

template <>
struct json::Describe<timer::Timer> {
  using T = timer::Timer;
  static constexpr std::string_view expecting = "struct Timer";
  // A member missing here takes no part in the JSON; `owner` is left out on purpose, as it lives
  // in memory only.
  static constexpr auto fields = std::tuple{
      json::required("id", &T::id),
      json::required("name", &T::name),
      json::field("group", &T::group),
      json::field("enabled", &T::enabled),
      json::required("interval_secs", &T::interval_secs),
      json::required("command", &T::command),
      json::field("code", &T::code),
      json::field("mode", &T::mode),
      json::field("at", &T::at),
      json::field("one_shot", &T::one_shot),
      json::field("delete_after", &T::delete_after),
      json::field("vary", &T::vary),
      json::field("max_secs", &T::max_secs),
  };
};

namespace json {

base::Status Codec<timer::Mode>::read(Source& source, timer::Mode& out) {
  return NamesCodec<timer::Mode>::read(source, out);
}

void Codec<timer::Mode>::write(Writer& writer, const timer::Mode& value) {
  NamesCodec<timer::Mode>::write(writer, value);
}

base::Status Codec<timer::Timer>::read(Source& source, timer::Timer& out) {
  return read_record(source, out);
}

void Codec<timer::Timer>::write(Writer& writer, const timer::Timer& value) {
  write_record(writer, value);
}

}  // namespace json
