/*
 * Pairs a kind of failure with its detail and joins them into the user's line only in shown, so
 * callers can branch on the kind without comparing text.
 */
#pragma once
// The failure of reading, checking or writing a plugin, shown to the user as one line.

#include <string>
#include <utility>

namespace plugin {

struct PluginError {
  enum class Kind { no_manifest, unreadable, invalid, other };
  Kind kind = Kind::other;
  std::string text;

  // The text stays empty, as shown has a fixed sentence for this kind.
  static PluginError no_manifest() { return {Kind::no_manifest, {}}; }
  static PluginError unreadable(std::string t) { return {Kind::unreadable, std::move(t)}; }
  static PluginError invalid(std::string t) { return {Kind::invalid, std::move(t)}; }
  static PluginError other(std::string t) { return {Kind::other, std::move(t)}; }

  std::string shown() const {
    switch (kind) {
      case Kind::no_manifest: return "that plugin has no manifest";
      case Kind::unreadable: return "that plugin's manifest could not be read: " + text;
      case Kind::invalid: return "that plugin's manifest is not valid: " + text;
      // Here text is already the whole message, so it is returned without a prefix.
      case Kind::other: break;
    }
    return text;
  }
  bool operator==(const PluginError&) const = default;
};

}  // namespace plugin
