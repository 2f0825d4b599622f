// docs/lua.md against the real state: every name a run installs (the API, the handle methods and
// the sandbox's standard library) is in the document, every name the document lists is installed,
// and each API function is there exactly when the capability the document names is granted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/space.hpp"
#include "fixture.hpp"

namespace {

using Names = std::set<std::string>;

// Lists, from inside a run, every global (tables of functions as "table.field", _G as itself),
// and the methods of a database handle as "handle:method" when Db is there to make one.
constexpr std::string_view enumerate = R"(
local names = {}
local function has_function(t)
  for _, v in pairs(t) do if type(v) == 'function' then return true end end
  return false
end
for k, v in pairs(_G) do
  if type(v) == 'table' and k ~= '_G' and has_function(v) then
    for field in pairs(v) do names[#names + 1] = k .. '.' .. field end
  else
    names[#names + 1] = k
  end
end
if Db then
  for method in pairs(getmetatable(Db('document')).__index) do names[#names + 1] = 'handle:' .. method end
end
Panel.send(names)
)";

Names installed(script::Caps caps) {
  script_testing::Session session;
  auto state = session.fresh_state();
  // A message, so that the run's message variable is there too.
  auto out = script::run_inner(state, session.context, enumerate, nullptr, caps, "{}", script::CodeJob{});
  if (!out) {
    ADD_FAILURE() << out.error();
    return {};
  }
  EXPECT_EQ(out->panel_messages.size(), 1u);
  Names names;
  if (out->panel_messages.empty()) return names;
  for (const auto& name : nlohmann::json::parse(out->panel_messages.front())) names.insert(name.get<std::string>());
  return names;
}

struct Documented {
  std::map<std::string, std::string> api;  // name to the capability it needs, "" for none
  Names library;
};

std::string read_document() {
  std::ifstream in(std::filesystem::path(BRASK_SOURCE_DIR) / "docs" / "lua.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names between the backticks of a text, in order.
std::vector<std::string> backticked(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t open = text.find('`'); open != std::string_view::npos; open = text.find('`', open)) {
    std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(text.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return out;
}

// API entries are the level-three headings that open with a backticked signature, such as
// "### `Send(text)` · needs `send`"; the library is the table of the section "The standard library".
Documented parse(const std::string& text) {
  Documented doc;
  std::istringstream lines(text);
  std::string line;
  bool in_library = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("## ")) in_library = line == "## The standard library";
    if (line.starts_with("### `")) {
      auto tokens = backticked(line);
      std::string name = tokens.front().substr(0, tokens.front().find('('));
      std::string needs;
      if (auto at = line.find("needs `"); at != std::string::npos) needs = backticked(line.substr(at)).front();
      EXPECT_TRUE(doc.api.emplace(name, needs).second) << name << " is listed twice";
    }
    if (in_library && line.starts_with("| ") && !line.starts_with("| Library") && !line.starts_with("|--")) {
      std::string_view row(line);
      auto first_bar = row.find('|', 1);
      std::string library(base::trim_space(row.substr(1, first_bar - 1)));
      if (library.starts_with('`')) library = library.substr(1, library.size() - 2);
      for (const auto& name : backticked(row.substr(first_bar)))
        doc.library.insert(library == "base" ? name : library + "." + name);
    }
  }
  return doc;
}

Names without(Names from, const Names& taken) {
  for (const auto& name : taken) from.erase(name);
  return from;
}

std::string listed(const Names& names) {
  std::string out;
  for (const auto& name : names) out += " " + name;
  return out.empty() ? " (none)" : out;
}

TEST(LuaDocument, ListsEveryInstalledNameAndOnlyThoseWithTheCapabilityEachNeeds) {
  const Documented doc = parse(read_document());
  ASSERT_FALSE(doc.api.empty()) << "no API headings found in docs/lua.md";
  ASSERT_FALSE(doc.library.empty()) << "no standard library table found in docs/lua.md";

  Names api;
  for (const auto& [name, needs] : doc.api) api.insert(name);
  Names documented = api;
  documented.insert(doc.library.begin(), doc.library.end());

  const Names everything = installed(script::Caps::all());
  EXPECT_EQ(without(everything, documented), Names{})
      << "installed but not in docs/lua.md:" << listed(without(everything, documented));
  EXPECT_EQ(without(documented, everything), Names{})
      << "in docs/lua.md but not installed:" << listed(without(documented, everything));

  // With no capability: the library and the API that needs none.
  const Names bare = installed(script::Caps{});
  Names free_api;
  for (const auto& [name, needs] : doc.api)
    if (needs.empty()) free_api.insert(name);
  EXPECT_EQ(without(bare, doc.library), free_api) << "present with no capability:" << listed(without(bare, doc.library));

  const std::array<std::pair<const char*, bool script::Caps::*>, 6> caps = {{
      {"send", &script::Caps::send},
      {"echo", &script::Caps::echo},
      {"storage", &script::Caps::storage},
      {"gmcp", &script::Caps::gmcp},
      {"mssp", &script::Caps::mssp},
      {"diagnostics", &script::Caps::diagnostics},
  }};
  for (const auto& [cap, flag] : caps) {
    script::Caps only;
    only.*flag = true;
    Names needing;
    for (const auto& [name, needs] : doc.api)
      if (needs == cap) needing.insert(name);
    const Names added = without(installed(only), bare);
    EXPECT_EQ(added, needing) << "with only " << cap << ", installed:" << listed(added);
  }
  for (const auto& [name, needs] : doc.api) {
    bool known = needs.empty();
    for (const auto& [cap, flag] : caps) known = known || needs == cap;
    EXPECT_TRUE(known) << name << " needs an unknown capability \"" << needs << "\"";
  }
}

}  // namespace
