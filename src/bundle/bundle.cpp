/*
 * Converts a world to export text and back. On the way out, to_json wraps a cleaned copy in a
 * Bundle and prints it. On the way in, read_file yields bounded, valid UTF-8, and from_json parses
 * it, checks the envelope and the world, then strips and disarms what it returns. Failures come
 * back as messages for the user. Disarming and the preview's count share one selection of script
 * rules, so they cannot disagree.
 */
#include "bundle/bundle.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/space.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

template <>
struct json::Describe<bundle::Bundle> {
  using T = bundle::Bundle;
  static constexpr std::string_view expecting = "struct Bundle";
  // `app` alone is not marked required, as from_json makes no use of it.
  static constexpr auto fields = std::tuple{
      json::required("brask", &T::brask),
      json::required("kind", &T::kind),
      json::field("app", &T::app),
      json::required("profile", &T::profile),
  };
};

template <>
struct json::Describe<bundle::ImportPreview> {
  using T = bundle::ImportPreview;
  static constexpr std::string_view expecting = "struct ImportPreview";
  static constexpr auto fields = std::tuple{
      json::field("name", &T::name),         json::field("host", &T::host),
      json::field("port", &T::port),         json::field("taken", &T::taken),
      json::field("triggers", &T::triggers), json::field("aliases", &T::aliases),
      json::field("timers", &T::timers),     json::field("disarmed", &T::disarmed),
  };
};

namespace json {
base::Status Codec<bundle::Bundle>::read(Source& source, bundle::Bundle& out) { return read_record(source, out); }
void Codec<bundle::Bundle>::write(Writer& writer, const bundle::Bundle& value) { write_record(writer, value); }
base::Status Codec<bundle::ImportPreview>::read(Source& source, bundle::ImportPreview& out) {
  return read_record(source, out);
}
void Codec<bundle::ImportPreview>::write(Writer& writer, const bundle::ImportPreview& value) {
  write_record(writer, value);
}
}  // namespace json

namespace bundle {

namespace {

constexpr std::string_view too_large = "That file is too large to be a Brask world.";
// The lowest contrast of text on background that an imported palette may keep.
constexpr double min_import_contrast = 4.5;

bool is_code(const trigger::Action& action) { return std::holds_alternative<trigger::action::Code>(action); }

// The one selection of script rules, for disarming (a mutable world) and counting (a const one).
template <class World, class Visit>
void for_each_script_rule(World& world, Visit visit) {
  // Triggers, aliases and macros hold a variant action, while a timer has a `code` member of its
  // own. The visitor gets a reference to `enabled`, so it can count or write. A new kind of rule
  // that can run scripts must be added here, or imports would leave it on.
  for (auto& t : world.triggers)
    if (is_code(t.action)) visit(t.enabled);
  for (auto& a : world.aliases)
    if (is_code(a.action)) visit(a.enabled);
  for (auto& t : world.timers)
    if (t.code) visit(t.enabled);
  for (auto& m : world.macros)
    if (is_code(m.action)) visit(m.enabled);
}

}  // namespace

// `world` is taken by value, so the edits never reach the caller's profile. Automatic login goes
// off even with include_login, which governs only the login commands.
base::Result<std::string> to_json(profiles::Profile world, bool include_login, std::string_view version) {
  world.auto_login = false;
  if (!include_login) world.login_commands.clear();
  // The writer refuses nothing these records can hold; "Could not write the export: {}" stays
  // the answer should that ever change.
  return json::to_pretty(Bundle{1, "profile", std::string(version), std::move(world)});
}

base::Result<std::string> read_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return base::err("Could not open that file: " + std::error_code(errno, std::system_category()).message());
  // Refuses a large file before any of it is read. A file of exactly 1,048,576 bytes passes, one
  // byte more does not.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return base::err(std::string(too_large));
  auto bytes = base::read_bounded(path, max_bytes);
  if (!bytes) {
    // The file may have grown since the size was taken, so the bounded read can still fail this
    // way; its error text is compared to give the same message as above.
    if (bytes.error() == base::too_large_text) return base::err(std::string(too_large));
    return base::err("Could not read that file: " + bytes.error());
  }
  // Bad bytes refuse the whole file rather than being replaced, which would silently alter names
  // or rules.
  if (!base::utf8::valid(*bytes)) return base::err("Could not read that file: stream did not contain valid UTF-8");
  return std::move(*bytes);
}

base::Result<profiles::Profile> from_json(std::string_view text) {
  // Checked here too, because this takes any text, not only what read_file returned.
  if (text.size() > max_bytes) return base::err(std::string(too_large));
  auto read = json::from_text<Bundle>(text);
  if (!read) return base::err("That file is not a Brask world export.");
  Bundle& file = *read;
  // The kind is judged before the version, so a newer file of another kind is reported by its
  // kind.
  if (file.kind != "profile") return base::err("That file holds \"" + file.kind + "\", not a world.");
  if (file.brask >= 2)
    return base::err("That world was exported by a newer version of Brask. Update, then import it.");
  profiles::Profile& world = file.profile;
  if (base::is_blank(world.name)) return base::err("That world has no name.");
  if (base::is_blank(world.host)) return base::err("That world has no address.");
  // The file may have been edited by hand, so what to_json writes cannot be relied on. Login
  // commands stay, since an export may include them on purpose.
  world.auto_login = false;
  world.link.clear();
  world.approved_plugins.clear();
  world.plugin_overrides.clear();
  world.wires.clear();
  world.tls_pin.clear();
  if (world.palette) {
    const auto ratio = world.palette->contrast();
    // A palette whose contrast cannot be computed is dropped like one that is too faint; a ratio
    // of exactly 4.5 is kept. The world itself is still imported.
    if (!ratio || *ratio < min_import_contrast) world.palette.reset();
  }
  disarm(world);
  // `world` refers into `read`, so without the move the whole profile would be copied.
  return std::move(world);
}

void disarm(profiles::Profile& world) {
  // The rules and their code stay in the world; only the switch changes.
  for_each_script_rule(world, [](bool& enabled) { enabled = false; });
}

ImportPreview preview(const profiles::Profile& world, bool taken) {
  ImportPreview p;
  p.name = world.name;
  p.host = world.host;
  p.port = world.port;
  p.taken = taken;
  p.triggers = world.triggers.size();
  p.aliases = world.aliases.size();
  p.timers = world.timers.size();
  // Counts a rule whatever its switch says, so the number is the same before and after disarm. Two
  // code triggers, one of them already off, and one code timer give 3. Those are also in the
  // totals above, but code macros appear only here.
  for_each_script_rule(world, [&](const bool&) { ++p.disarmed; });
  return p;
}

}  // namespace bundle
