#pragma once
// What a plugin's Lua may do, one group of the Lua API each; JSON: the lower-case name.

#include <optional>
#include <string_view>

#include "json/codec.hpp"

namespace plugin {

enum class Capability { storage, echo, send, gmcp, mssp, diagnostics };

// "storage", "echo", ...
std::string_view name(Capability capability);
std::optional<Capability> capability_named(std::string_view name);

}  // namespace plugin

template <>
struct json::Codec<plugin::Capability> {
  static base::Status read(Source& source, plugin::Capability& out);
  static void write(Writer& writer, const plugin::Capability& value);
};
