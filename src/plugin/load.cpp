/*
 * Turns a plugin folder into a checked manifest plus the Lua entry text it was judged by.
 * load_plugin is the main path: plugin.json is bounded, read, parsed and validated, the folder is
 * walked against its limits, and the named files are resolved. After that the Lua text is joined
 * with the rules' code to derive the capabilities and the digest, and the locale tables are read.
 * A failed step returns its error at once, so later steps can rely on what earlier ones checked.
 */
#include "plugin/load.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "plugin/digest.hpp"
#include "base/files.hpp"
#include "plugin/files.hpp"
#include "plugin/locales.hpp"
#include "base/space.hpp"
#include "plugin/text.hpp"

namespace plugin {
namespace {

bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Wider than id_char: signal ids may also hold capitals and underscores, which a plugin id may
// not.
bool signal_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

base::Result<void, PluginError> invalid(std::string text) {
  return base::err(PluginError::invalid(std::move(text)));
}

base::Result<void, PluginError> check_signal(const Signal& s) {
  if (s.id.empty() || s.id.size() > max_id_bytes)
    return invalid("one of its outputs or inputs has no id, or too long a one");
  for (char c : s.id)
    if (!signal_char(c)) return invalid("\"" + s.id + "\" is not a usable output or input id");
  if (s.label.size() > max_text_bytes)
    return invalid("one of its output or input labels is too long");
  return {};
}


// Counts the folder's files and their sizes without reading any of them. Links are skipped, so a
// link to a large file outside costs nothing and is never followed.
base::Result<void, PluginError> walk(const std::filesystem::path& root) {
  // Folders still to visit; a vector takes the place of recursion. root must already be canonical,
  // since subfolders are compared with it component by component.
  std::vector<std::filesystem::path> stack{root};
  std::size_t files = 0;
  std::uint64_t total = 0;
  while (!stack.empty()) {
    auto folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return base::err(PluginError::unreadable(ec.message()));
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const auto& path = it->path();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      // lstat describes a link itself and not its target, so a linked folder fails this test and
      // never reaches the stack.
      if (S_ISDIR(st.st_mode)) {
        std::error_code cec;
        auto canonical = std::filesystem::canonical(path, cec);
        if (!cec && is_inside(root, canonical)) stack.push_back(std::move(canonical));
        continue;
      }
      if (S_ISLNK(st.st_mode)) continue;
      // Whatever is neither a folder nor a link counts as a file. The count is raised before the
      // test, so the 200th file passes and the 201st fails; likewise a total of exactly 8,388,608
      // bytes still passes.
      if (++files > max_folder_files)
        return base::err(PluginError::other("that plugin has too many files"));
      total += static_cast<std::uint64_t>(st.st_size);
      if (total > max_folder_bytes) return base::err(PluginError::other("that plugin is too large"));
    }
  }
  return {};
}

}  // namespace

// The same rule that validate applies to a manifest's id, but as a plain yes or no. Change both
// together.
bool is_plugin_id(std::string_view id) {
  if (id.empty() || id.size() > max_id_bytes) return false;
  for (char c : id)
    if (!id_char(c)) return false;
  return true;
}

base::Result<void, PluginError> validate(const Manifest& m) {
  if (m.id.empty() || m.id.size() > max_id_bytes) return invalid("its id is missing or too long");
  for (char c : m.id)
    if (!id_char(c)) return invalid("its id may only use lowercase letters, digits and dashes");
  // Each value is paired with its name so that one loop can say which field is at fault. Only
  // length is tested here, so an empty author passes; the name gets its own blank check below.
  const std::pair<const char*, const std::string*> texts[] = {
      {"name", &m.name}, {"version", &m.version}, {"author", &m.author}};
  for (const auto& [field, value] : texts)
    if (value->size() > max_text_bytes) return invalid(std::string("its ") + field + " is too long");
  if (base::is_blank(m.name)) return invalid("it has no name");
  if (m.description.size() > max_description_bytes) return invalid("its description is too long");
  if (m.panel) {
    if (base::is_blank(m.panel->title) || m.panel->title.size() > max_text_bytes)
      return invalid("its panel needs a title");
    if (base::is_blank(m.panel->html)) return invalid("its panel needs an HTML file");
  } else if (m.lua.empty() && m.rules.is_empty()) {
    // A manifest must bring something: without a panel, either a Lua file name or a single rule is
    // enough.
    return invalid("it has no panel, no script and no rules");
  }
  for (const auto* list : {&m.outputs, &m.inputs})
    for (const auto& s : *list)
      if (auto st = check_signal(s); !st) return st;
  const std::pair<const char*, std::size_t> sizes[] = {
      {"outputs", m.outputs.size()},         {"inputs", m.inputs.size()},
      {"triggers", m.rules.triggers.size()}, {"aliases", m.rules.aliases.size()},
      {"timers", m.rules.timers.size()},     {"macros", m.rules.macros.size()},
      {"variables", m.rules.variables.size()}, {"panes", m.rules.panes.size()}};
  // The limit holds for each list on its own: 500 triggers and 500 aliases together pass, 501
  // triggers do not.
  for (const auto& [list, size] : sizes)
    if (size > max_list_items) return invalid(std::string("it has too many ") + list);
  return {};
}

// load_plugin hands this joined text to derive_caps and digest, so a change in order or separator
// changes what both of them see. The line feed keeps a source from running on from the last line
// of the text before it, which could be a Lua comment. Entry "a" with source "b" gives "a\nb"; an
// empty entry gives "\nb".
std::string lua_with_rule_code(std::string entry, const Rules& rules) {
  for (auto source : rule_sources(rules)) {
    entry += '\n';
    entry += source;
  }
  return entry;
}

std::string read_entry(const std::filesystem::path& folder, const Manifest& manifest) {
  // resolve refuses an empty name, so a manifest without a Lua file ends at the empty text below,
  // just as an unreadable one does.
  if (auto file = resolve(folder, manifest.lua)) {
    auto text = base::read_bounded(*file, max_folder_bytes);
    if (text && valid_utf8(*text)) return std::move(*text);
  }
  return {};
}

// Reads the disk afresh, so the result can differ from the text load_plugin used if the file has
// changed since.
std::string read_lua(const std::filesystem::path& folder, const Manifest& manifest) {
  return lua_with_rule_code(read_entry(folder, manifest), manifest.rules);
}

base::Result<Manifest, PluginError> load(const std::filesystem::path& folder) {
  auto loaded = load_plugin(folder);
  if (!loaded) return base::err(loaded.take_error());
  return std::move(loaded->manifest);
}

base::Result<Loaded, PluginError> load_plugin(const std::filesystem::path& folder) {
  const auto manifest_path = folder / "plugin.json";
  struct stat st {};
  // stat follows links, so this step only finds a missing or oversized manifest; a manifest that
  // is itself a link is refused by the read below.
  if (::stat(manifest_path.c_str(), &st) != 0) return base::err(PluginError::no_manifest());
  if (static_cast<std::uint64_t>(st.st_size) > max_manifest_bytes)
    return base::err(PluginError::other("that plugin's manifest is too large"));
  // Only a regular file of its own: a link could reach outside the folder, and a FIFO or device
  // would block the reader.
  auto text = base::read_bounded(manifest_path, max_manifest_bytes, base::Links::refuse);
  if (!text) {
    // The file can have grown since the stat, so the read may still meet the limit; that case gets
    // the same message as the size test above.
    if (text.error() == base::too_large_text)
      return base::err(PluginError::other("that plugin's manifest is too large"));
    return base::err(PluginError::unreadable(text.error()));
  }
  if (!valid_utf8(*text))
    return base::err(PluginError::unreadable("stream did not contain valid UTF-8"));
  auto parsed = read_manifest(*text);
  if (!parsed) return base::err(PluginError::invalid(parsed.error()));
  Manifest m = std::move(*parsed);
  if (auto st = validate(m); !st) return base::err(st.take_error());

  std::error_code ec;
  // Resolved once, then shared by walk, resolve, read_entry and read_locales, so they all work on
  // the same real folder.
  auto root = std::filesystem::canonical(folder, ec);
  if (ec) return base::err(PluginError::unreadable(ec.message()));
  if (auto st = walk(root); !st) return base::err(st.take_error());

  // These pairs point into m, so m must not be moved from until the loop over them is done.
  std::vector<std::pair<const char*, const std::string*>> named{{"lua", &m.lua}};
  if (m.panel) {
    named.push_back({"panel html", &m.panel->html});
    named.push_back({"panel css", &m.panel->css});
    named.push_back({"panel script", &m.panel->js});
  }
  for (const auto& [label, name] : named) {
    // An empty name means the file was not given and is skipped. The panel's HTML cannot be empty
    // here, since validate has refused a blank one.
    if (!name->empty() && !resolve(root, *name))
      return base::err(PluginError::invalid(std::string("its ") + label +
                                            " file is missing or outside the plugin"));
  }
  if (m.panel) {
    std::string html;
    if (auto file = resolve(root, m.panel->html)) {
      auto read = base::read_bounded(*file, max_folder_bytes);
      if (read && valid_utf8(*read)) html = std::move(*read);
    }
    if (has_script_tag(html))
      return base::err(PluginError::invalid(
          "its panel HTML has a <script> block, which will not run. Move that code into a "
          "panel.js file and name it in the manifest."));
  }
  // The entry text is kept apart from the joined text because Loaded carries only the entry;
  // lua_with_rule_code rebuilds the joined form from it and the rules.
  std::string entry = read_entry(root, m);
  const std::string lua = lua_with_rule_code(entry, m.rules);
  // Replaces whatever list plugin.json itself gave under "capabilities", so a plugin cannot
  // declare its own.
  m.capabilities = derive_caps(lua);
  m.digest = digest(m.rules, lua);
  auto messages = read_locales(root);
  if (!messages) return base::err(messages.take_error());
  m.messages = std::move(*messages);
  return Loaded{std::move(m), std::move(entry)};
}

}  // namespace plugin
