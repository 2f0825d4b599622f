/*
 * Converts capabilities to names and back through one table, which the JSON codec uses as well.
 */
#include "plugin/capability.hpp"

template <>
struct json::Names<plugin::Capability> {
  static constexpr std::string_view expecting = "enum Capability";
  // Must stay in the order of the enumerators: name indexes with the enum's value and
  // capability_named casts the index back, so gmcp, value 3, is the fourth entry.
  static constexpr std::array<std::string_view, 6> names = {"storage", "echo", "send",
                                                            "gmcp",    "mssp", "diagnostics"};
};

namespace plugin {

std::string_view name(Capability capability) {
  return json::Names<Capability>::names[static_cast<std::size_t>(capability)];
}

std::optional<Capability> capability_named(std::string_view name) {
  const auto& names = json::Names<Capability>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The match is exact, so "Echo" or an empty name finds nothing.
    if (names[i] == name) return static_cast<Capability>(i);
  }
  return std::nullopt;
}

}  // namespace plugin

namespace json {

base::Status Codec<plugin::Capability>::read(Source& source, plugin::Capability& out) {
  return NamesCodec<plugin::Capability>::read(source, out);
}

void Codec<plugin::Capability>::write(Writer& writer, const plugin::Capability& value) {
  NamesCodec<plugin::Capability>::write(writer, value);
}

}  // namespace json
