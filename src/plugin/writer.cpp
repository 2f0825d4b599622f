/*
 * Turns what a user typed about a plugin into a folder on disk. pack and update each build a fresh
 * manifest from trimmed fields and hand it to write, which fills in the derived parts, checks the
 * result and touches the disk only after the checks have passed. The order inside write matters:
 * capabilities and digest come from the final script text, and the id and version may then be made
 * from the digest. Failures come back as a PluginError, success as the finished manifest.
 */
#include "plugin/writer.hpp"

#include <array>

#include "plugin/digest.hpp"
#include "plugin/discover.hpp"
#include "plugin/files.hpp"
#include "plugin/load.hpp"
#include "base/space.hpp"
#include "plugin/text.hpp"
#include "datadir/paths.hpp"

namespace plugin {
namespace {

// Names the system would treat as devices on some platforms; never used as a folder name.
constexpr std::array<std::string_view, 22> reserved_ids = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

const char* too_much = "that is too much to put in one plugin; take some of it out";

// Returns a view into the caller's string, so that string must outlive the result. Text made only
// of dashes gives an empty view.
std::string_view trim_dashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_space(s)); }

}  // namespace

std::string id_from_name(std::string_view name, std::string_view digest) {
  const std::string lower = lower_case(base::trim_space(name));
  std::string id;
  // Every byte of a non-ASCII character is "other", so a run of them gives one "-" like any run.
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      id += c;
    else if (id.empty() || id.back() != '-')
      id += '-';
  }
  // Only ASCII is left, so bytes are characters.
  std::string_view cut = trim_dashes(id);
  // The cut can end just after a dash, hence the second trim: 63 letters, a space and more letters
  // are cut to 63 letters and a dash, and end as 63 letters.
  cut = trim_dashes(cut.substr(0, max_id_bytes));
  bool reserved = false;
  for (auto r : reserved_ids) reserved = reserved || cut == r;
  // "!!!" becomes "-", is trimmed to nothing and ends here; so does "Con", which matches a
  // reserved id after lower-casing. The digest covers rules and code but not the name, so two such
  // names over the same content get the same id.
  if (cut.empty() || reserved) return "p-" + std::string(digest.substr(0, 8));
  return std::string(cut);
}

base::Result<Manifest, PluginError> write(const std::filesystem::path& plugins_dir, Manifest m,
                                          std::string_view lua, const PanelSource* panel,
                                          bool replace) {
  const std::string entry = trimmed(lua);
  // Whatever file name the caller set is overwritten; a script of only white space counts as none.
  m.lua = entry.empty() ? "" : "plugin.lua";
  if (panel && has_script_tag(panel->html))
    return base::err(PluginError::invalid(
        "the panel's HTML has a <script> block, which will not run. Put that code in the Script "
        "box for the panel instead."));
  // Blank HTML means no panel at all: the title, CSS and script given with it are dropped. As
  // update always passes a panel, clearing its HTML is how an edit removes it.
  const bool has_panel = panel && !base::is_blank(panel->html);
  if (has_panel) {
    m.panel = PanelSpec{trimmed(panel->title), "panel.html", base::is_blank(panel->css) ? "" : "panel.css",
                        base::is_blank(panel->js) ? "" : "panel.js"};
  } else {
    m.panel.reset();
  }
  // Capabilities and digest are both taken from this combined text rather than from the entry
  // script alone, so they describe the same code.
  const std::string code = lua_with_rule_code(entry, m.rules);
  m.capabilities = derive_caps(code);
  m.digest = digest(m.rules, code);
  // Only a new plugin gets its id here. update sets the installed id beforehand, so a changed
  // display name keeps the same folder.
  if (m.id.empty()) m.id = id_from_name(m.name, m.digest);
  if (m.version.empty()) m.version = m.digest;
  if (auto st = validate(m); !st) return base::err(st.take_error());

  // Sizes are in bytes. Four texts of 2,097,152 each add up to 8,388,608, which equals the total
  // limit and still passes.
  std::size_t total = entry.size();
  if (entry.size() > max_source_bytes)
    return base::err(PluginError::other("that plugin's script is too large"));
  if (has_panel) {
    const std::pair<const char*, const std::string*> parts[] = {
        {"panel HTML", &panel->html}, {"panel CSS", &panel->css}, {"panel script", &panel->js}};
    for (const auto& [what, text] : parts) {
      if (text->size() > max_source_bytes)
        return base::err(PluginError::other(std::string("that plugin's ") + what + " is too large"));
      total += text->size();
    }
  }
  if (total > max_sources_total) return base::err(PluginError::other(too_much));
  const std::string manifest_text = manifest_pretty(m);
  if (manifest_text.size() > max_manifest_bytes) return base::err(PluginError::other(too_much));

  const auto folder = plugins_dir / m.id;
  std::error_code ec;
  // The link itself is looked at, not its target, so even a dangling link counts as a taken place.
  auto status = std::filesystem::symlink_status(folder, ec);
  if (!ec && std::filesystem::exists(status) && !replace)
    return base::err(PluginError::invalid("a plugin called \"" + m.name +
                                          "\" is already installed; rename this one or replace it"));
  // A folder that already exists is no error, which lets a replace write into the same one.
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::err(PluginError::unreadable(ec.message()));

  // The list borrows its texts: entry, the panel and manifest_text must stay alive and unchanged
  // until the loop ends.
  std::vector<std::pair<const char*, std::string_view>> files;
  if (!entry.empty()) files.push_back({"plugin.lua", entry});
  if (has_panel) {
    files.push_back({"panel.html", panel->html});
    if (!base::is_blank(panel->css)) files.push_back({"panel.css", panel->css});
    if (!base::is_blank(panel->js)) files.push_back({"panel.js", panel->js});
  }
  // The manifest names the other files, so it is written after them; if one of those writes fails,
  // plugin.json has not been touched yet.
  files.push_back({"plugin.json", manifest_text});
  for (const auto& [name, bytes] : files) {
    if (auto st = datadir::write_atomic(folder / name, bytes); !st)
      return base::err(PluginError::unreadable(st.error()));
  }
  return m;
}

base::Result<Manifest, PluginError> pack(const std::filesystem::path& plugins_dir,
                                         const PackSpec& spec) {
  Manifest m;
  m.name = trimmed(spec.name);
  m.version = trimmed(spec.version);
  m.author = trimmed(spec.author);
  m.description = trimmed(spec.description);
  m.rules = spec.rules;
  // White space alone is trimmed to nothing and adds no target.
  if (auto mud = trimmed(spec.mud); !mud.empty()) m.targets.push_back(std::move(mud));
  return write(plugins_dir, std::move(m), spec.lua, nullptr, spec.replace);
}

base::Result<Manifest, PluginError> update(const std::filesystem::path& plugins_dir,
                                           const std::optional<std::filesystem::path>& bundled_dir,
                                           std::string_view id, const EditSpec& spec) {
  // The id becomes a folder name: anything outside the id rule could leave the Plugins folder.
  if (!is_plugin_id(id)) return base::err(PluginError::no_manifest());
  auto installed = load(plugins_dir / std::string(id));
  if (!installed) return base::err(installed.take_error());
  if (bundled_dir) {
    for (const auto& found : discover(*bundled_dir).plugins) {
      if (found.manifest.id == id)
        return base::err(PluginError::other(
            "a plugin that comes with Brask uses the id \"" + std::string(id) +
            "\" too, so this one cannot be edited here; pack a copy under another name"));
    }
  }
  // Only the id, outputs, inputs and, unless the edit is generic, the targets carry over from the
  // installed manifest. A new manifest field that an edit should keep has to be copied here as
  // well.
  Manifest m;
  m.id = installed->id;
  m.outputs = std::move(installed->outputs);
  m.inputs = std::move(installed->inputs);
  m.name = trimmed(spec.name);
  m.version = trimmed(spec.version);
  m.author = trimmed(spec.author);
  m.description = trimmed(spec.description);
  m.rules = spec.rules;
  if (!spec.generic) m.targets = std::move(installed->targets);
  return write(plugins_dir, std::move(m), spec.lua, &spec.panel, /*replace=*/true);
}

}  // namespace plugin
