/*
 * Builds plugin folders on disk and checks how they are found, listed, served and turned into
 * JSON. Discovery splits one root into loaded plugins and broken folders; all_plugins puts the
 * application's list before the user's; plugin_file and to_json then work from such a list. The
 * tests also fix what happens to duplicate ids, links, missing roots and names that are not UTF-8.
 */
#include "plugin/discover.hpp"

#include <gtest/gtest.h>

#include "plugin/folder_fixture.hpp"

namespace fs = std::filesystem;
using plugin_test::Folder;

namespace {

// Writes the least that loads: a manifest and one line of Lua, whose Echo gives the plugin the
// echo capability. The arguments go into the JSON unescaped, so they must not hold quotes or
// backslashes.
void plugin_at(const Folder& root, const std::string& folder, const std::string& id,
               const std::string& name) {
  root.write(folder + "/plugin.json",
             R"({"id":")" + id + R"(","name":")" + name + R"(","version":"1","lua":"plugin.lua"})");
  root.write(folder + "/plugin.lua", "Echo('" + id + "')");
}

std::vector<std::string> names(const plugin::PluginList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.plugins) out.push_back(f.manifest.name);
  return out;
}

}  // namespace

TEST(PluginDiscovery, SortsByLowerCasedNameAndKeepsBrokenFoldersApart) {
  Folder root, elsewhere;
  plugin_at(root, "b", "beta", "beta");
  plugin_at(root, "a1", "alpha-upper", "Alpha");
  plugin_at(root, "a2", "alpha-lower", "alpha");
  plugin_at(root, "u", "umlaut", "\xC3\x84rger");  // Ärger: after every ASCII name
  // Only "bad" ends up in the broken list, because it has a plugin.json that does not load. A
  // folder without a manifest, a loose file and a link to a valid plugin are passed over without
  // an entry.
  root.write("empty/readme.txt", "no manifest here");
  root.write("bad/plugin.json", R"({"id":"bad"})");
  root.write("loose-file.json", "{}");
  plugin_at(elsewhere, "linked", "linked", "Linked");
  root.link(elsewhere / "linked", "link-to-plugin");

  auto list = plugin::discover(root.path());
  ASSERT_EQ(list.plugins.size(), 4u);
  // Alpha and alpha keep the listing order between themselves.
  const auto& first = list.plugins[0].manifest.name;
  // The order in which a directory is listed is up to the file system, so either spelling may come
  // first.
  EXPECT_TRUE(first == "Alpha" || first == "alpha");
  EXPECT_EQ(list.plugins[2].manifest.name, "beta");
  EXPECT_EQ(list.plugins[3].manifest.name, "\xC3\x84rger");
  EXPECT_EQ(list.plugins[2].dir, root / "b");
  EXPECT_FALSE(list.plugins[2].bundled);
  EXPECT_EQ(list.plugins[2].manifest.digest.size(), 12u);
  ASSERT_EQ(list.broken.size(), 1u);
  // A broken entry carries the bare folder name, while a loaded plugin carries its full path.
  EXPECT_EQ(list.broken[0].dir, "bad");
  // The manifest {"id":"bad"} is 12 characters long; column 11 is the last one before the closing
  // brace.
  EXPECT_EQ(list.broken[0].why,
            "that plugin's manifest is not valid: missing field `name` at line 1 column 11");

  // A root that does not exist gives an empty list, not an error.
  EXPECT_TRUE(plugin::discover(root / "missing").plugins.empty());
}

TEST(PluginDiscovery, SameIdTwiceInOneRootAndOnceInEach) {
  Folder app, user;
  plugin_at(user, "one", "same", "One");
  plugin_at(user, "two", "same", "Two");
  auto list = plugin::discover(user.path());
  ASSERT_EQ(list.plugins.size(), 1u);
  ASSERT_EQ(list.broken.size(), 1u);
  EXPECT_EQ(list.broken[0].why, "another plugin already uses the id \"same\"");
  // Which of the two folders wins depends on the listing order, so the test only checks that the
  // broken one is the other one.
  EXPECT_NE(list.broken[0].dir, list.plugins[0].dir.filename().string());

  plugin_at(app, "shipped", "same", "Zed");
  plugin_at(app, "other", "other", "Aaa");
  auto all = plugin::all_plugins(app.path(), base::Result<fs::path>(user.path()));
  ASSERT_TRUE(all) << all.error();
  // An id found in both roots is kept twice, so the list holds Aaa, Zed and the user's plugin. The
  // two lists are not sorted together: the user's "One" or "Two" would come before "Zed" by name,
  // yet it stands last.
  ASSERT_EQ(all->plugins.size(), 3u);
  EXPECT_EQ(names(*all)[0], "Aaa");
  EXPECT_EQ(names(*all)[1], "Zed");
  EXPECT_TRUE(all->plugins[0].bundled && all->plugins[1].bundled);
  EXPECT_FALSE(all->plugins[2].bundled);
  // The application's copy is the one served.
  auto file = plugin::plugin_file(*all, "same", "plugin.lua");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, "Echo('same')");
  EXPECT_EQ(all->plugins[1].dir, app / "shipped");

  // Having no application folder is fine and leaves the user's plugins alone in the list. A user
  // folder that failed is an error for the whole call, and its message is passed on unchanged.
  auto no_app = plugin::all_plugins(std::nullopt, base::Result<fs::path>(user.path()));
  ASSERT_TRUE(no_app);
  EXPECT_EQ(no_app->plugins.size(), 1u);
  auto no_user = plugin::all_plugins(app.path(), base::err("Could not create the Plugins folder: denied"));
  ASSERT_FALSE(no_user);
  EXPECT_EQ(no_user.error(), "Could not create the Plugins folder: denied");
}

TEST(PluginDiscovery, PluginFileServesOnlyFilesInsideTheFolder) {
  Folder root, outside;
  outside.write("secret.txt", "secret");
  plugin_at(root, "p", "p", "P");
  // The limit is inclusive: a file of exactly that size is served, and one byte more is refused.
  root.write("p/exact.txt", std::string(plugin::max_plugin_file_bytes, 'x'));
  root.write("p/over.txt", std::string(plugin::max_plugin_file_bytes + 1, 'x'));
  root.write("p/latin1.txt", "caf\xe9");
  root.fifo("p/fifo");
  root.dir("p/sub");
  root.link(outside / "secret.txt", "p/out.txt");
  root.write("broken/plugin.json", R"({"id":"broken","name":"B","version":"1"})");
  auto list = plugin::discover(root.path());
  // The folder "broken" has no panel, script or rules, so it does not load. The cases below rely
  // on that: its files must not be served, although they lie in the same root.
  ASSERT_EQ(list.broken.size(), 1u);

  struct Case {
    std::string id, rel;
    std::string error;  // empty: served
  };
  const std::string outside_error = "That file is not part of that plugin.";
  // Names are resolved before the check, so "sub/../plugin.lua" is served while a link that leads
  // out is not. A missing file gets the same message as one outside, and so do an empty name and
  // one of 513 bytes.
  const Case cases[] = {
      {"p", "plugin.lua", ""},
      {"p", "exact.txt", ""},
      {"p", "sub/../plugin.lua", ""},
      {"p", "over.txt", "That plugin file is too large to load."},
      {"p", "", outside_error},
      {"p", std::string(513, 'a'), outside_error},
      {"p", "missing.lua", outside_error},
      {"p", "../broken/plugin.json", outside_error},
      {"p", "out.txt", outside_error},
      {"p", (outside / "secret.txt").string(), outside_error},
      {"broken", "plugin.json", "No such plugin."},
      {"nobody", "plugin.lua", "No such plugin."},
  };
  for (const auto& c : cases) {
    auto file = plugin::plugin_file(list, c.id, c.rel);
    if (c.error.empty()) {
      EXPECT_TRUE(file) << c.rel << ": " << file.error();
    } else {
      ASSERT_FALSE(file) << c.rel;
      EXPECT_EQ(file.error(), c.error) << c.rel;
    }
  }
  // These lie inside the folder, so they pass the path check and fail at the reading step: bytes
  // that are not UTF-8, a FIFO and a folder. A plain blocking open of a FIFO without a writer
  // would hang the test here.
  for (const char* rel : {"latin1.txt", "fifo", "sub"}) {
    auto file = plugin::plugin_file(list, "p", rel);
    ASSERT_FALSE(file) << rel;
    EXPECT_EQ(file.error().rfind("Could not read that plugin file: ", 0), 0u) << file.error();
  }
}

TEST(PluginDiscovery, ListJsonFlattensTheManifestAndMendsFolderNames) {
  Folder root;
  plugin_at(root, "good", "good", "Good");
  root.write("locales-plugin/plugin.json", R"({"id":"loc","name":"Loc","version":"1","lua":"x.lua"})");
  root.write("locales-plugin/x.lua", "");
  root.write("locales-plugin/locales/en.json", R"({"k":"v"})");
  // This folder and the "odd" one below need a file system that accepts names that are not UTF-8.
  // The stray byte must come out as U+FFFD, or the JSON text would not be valid UTF-8.
  root.write("bad\xff/plugin.json", "{");
  plugin_at(root, "odd\xfe", "odd", "Odd");
  auto list = plugin::discover(root.path());
  ASSERT_EQ(list.plugins.size(), 3u);
  const std::string json = plugin::to_json(list);
  EXPECT_EQ(json.rfind(R"({"plugins":[{"id":"good","name":"Good","version":"1","author":"",)", 0), 0u)
      << json;
  EXPECT_NE(json.find(R"("targets":[],"dir":")" + (root / "good").string() + R"(","bundled":false})"),
            std::string::npos);
  EXPECT_NE(json.find(R"("messages":{"en":{"k":"v"}},"outputs")"), std::string::npos);
  // A match at the length of {"plugins":[{, which is 13, means that this run of fields starts with
  // the first key of the first plugin. That fixes the order of the fields as well as their values.
  EXPECT_EQ(json.find(R"("id":"good","name":"Good","version":"1","author":"","description":"","panel":null,"lua":"plugin.lua","rules":{"triggers":[],"aliases":[],"timers":[],"macros":[],"variables":[],"panes":[]},"capabilities":["echo"],"digest":")"),
            std::string(R"({"plugins":[{)").size());
  EXPECT_NE(json.find("odd\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(json.find(R"("broken":[{"dir":"bad)" "\xEF\xBF\xBD" R"(","why":"that plugin's manifest is not valid: )"),
            std::string::npos);
  EXPECT_EQ(plugin::to_json({}), R"({"plugins":[],"broken":[]})");
}
