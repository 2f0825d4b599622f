#pragma once
// The world export file: one world carried between installations. Export leaves the login out
// (the secret store is never read); import strips what belongs to the installation that wrote
// the file and switches off every rule that would run a script, whoever sent it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/codec.hpp"
#include "profiles/profile.hpp"

namespace bundle {

// Bounds both the file and the text, so an import never reads more than this (and one byte).
inline constexpr std::size_t max_bytes = 1'048'576;

struct Bundle {
  std::uint32_t brask = 1;  // the format's version; a reader refuses 2 and above
  std::string kind = "profile";
  std::string app;  // the writer's version, not read back
  profiles::Profile profile;
};

// What a confirmed import would save.
struct ImportPreview {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  bool taken = false;  // a stored world has exactly this name
  std::uint64_t triggers = 0;
  std::uint64_t aliases = 0;
  std::uint64_t timers = 0;
  std::uint64_t disarmed = 0;  // script rules that arrive switched off, those already off included
};

// The file's text: automatic login off, the login commands kept only with include_login.
base::Result<std::string> to_json(profiles::Profile world, bool include_login, std::string_view version);

// A regular file of at most max_bytes, as UTF-8 text; a FIFO or device is never opened for a
// blocking read, and a file that grows past the bound while it is read is still refused.
base::Result<std::string> read_file(const std::filesystem::path& path);

// The world to import, stripped and disarmed, or the first check that fails.
base::Result<profiles::Profile> from_json(std::string_view text);

// Switches off every trigger, alias and macro whose action is code and every code timer.
void disarm(profiles::Profile& world);

ImportPreview preview(const profiles::Profile& world, bool taken);

}  // namespace bundle

template <>
struct json::Codec<bundle::Bundle> {
  static base::Status read(Source& source, bundle::Bundle& out);
  static void write(Writer& writer, const bundle::Bundle& value);
};

template <>
struct json::Codec<bundle::ImportPreview> {
  static base::Status read(Source& source, bundle::ImportPreview& out);
  static void write(Writer& writer, const bundle::ImportPreview& value);
};
