/*
 * Thin entry points to the JSON codec: reading and writing share the field list in
 * Describe<Manifest>, so a member's JSON name is set in one place.
 */
#include "plugin/manifest.hpp"

namespace plugin {

base::Result<Manifest> read_manifest(std::string_view text) {
  return json::from_text<Manifest>(text);
}

std::string manifest_pretty(const Manifest& manifest) { return json::to_pretty(manifest); }

std::string manifest_compact(const Manifest& manifest) { return json::to_compact(manifest); }

void write_manifest_fields(json::Writer& writer, const Manifest& manifest) {
  json::write_fields(writer, manifest);
}

}  // namespace plugin
