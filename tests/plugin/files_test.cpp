/*
 * Checks the helpers that keep a plugin to its own folder and its text readable: resolving a name
 * to a real path, comparing paths by component, spotting a script tag, and testing or mending
 * UTF-8. The first test uses real files and links; the others work on plain values.
 */
#include "plugin/files.hpp"

#include <gtest/gtest.h>

#include "plugin/folder_fixture.hpp"
#include "plugin/text.hpp"

namespace fs = std::filesystem;
using plugin_test::Folder;

TEST(PluginFiles, ResolveKeepsNamesInsideTheFolder) {
  Folder outside;
  outside.write("secret.lua", "x");
  Folder f;
  f.dir("p");
  f.write("p/a.lua", "a");
  f.write("p/sub/b.lua", "b");
  // The folder "pa" starts with the same letter as "p", so comparing paths as plain strings would
  // let "../pa/c.lua" through.
  f.write("pa/c.lua", "c");
  f.link(outside / "secret.lua", "p/out.lua");
  f.link(f / "p/a.lua", "p/in.lua");
  // The temporary directory may itself be reached through a link, so the expected paths start from
  // the canonical one.
  const auto root = fs::canonical(f / "p");
  struct Case {
    std::string name;
    std::optional<fs::path> expected;
  };
  // Links are followed first: "in.lua" gives the path of a.lua itself, and "out.lua" ends outside
  // and gives nothing. An absolute name is accepted when it lies inside, and so is a folder.
  const Case cases[] = {
      {"a.lua", root / "a.lua"},
      {"sub/../a.lua", root / "a.lua"},
      {"./sub/b.lua", root / "sub/b.lua"},
      {(root / "a.lua").string(), root / "a.lua"},
      {"in.lua", root / "a.lua"},
      {"sub", root / "sub"},
      {"", std::nullopt},
      {std::string(513, 'a'), std::nullopt},
      {"missing.lua", std::nullopt},
      {"../pa/c.lua", std::nullopt},
      {"../p/../pa/c.lua", std::nullopt},
      {(outside / "secret.lua").string(), std::nullopt},
      {"out.lua", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::resolve(f / "p", c.name), c.expected) << c.name;
  // A long name that stays within the bound still resolves.
  std::string long_ok = "./";
  while (long_ok.size() + 2 + 5 <= 512) long_ok += "./";
  // The loop stops at 506 bytes, so the name ends up 511 bytes long.
  long_ok += "a.lua";
  ASSERT_LE(long_ok.size(), 512u);
  EXPECT_EQ(plugin::resolve(f / "p", long_ok), root / "a.lua");
}

TEST(PluginFiles, InsideComparesWholeComponents) {
  EXPECT_TRUE(plugin::is_inside("/a/b", "/a/b"));
  EXPECT_TRUE(plugin::is_inside("/a/b", "/a/b/c"));
  EXPECT_FALSE(plugin::is_inside("/a/b", "/a/bc"));
  EXPECT_FALSE(plugin::is_inside("/a/b", "/a"));
  EXPECT_FALSE(plugin::is_inside("/a/b", "/x/b/c"));
}

TEST(PluginFiles, ScriptTagIsFoundInAnyAsciiCase) {
  // Only "<script" is compared, so "<ScRiPtX>" counts as well.
  const std::pair<const char*, bool> cases[] = {
      {"<p>hi</p>", false},
      {"<script>x()</script>", true},
      {"<SCRIPT type=module src=x>", true},
      {"<ScRiPtX>", true},
      {"< script>", false},
      {"&lt;script&gt;", false},
      {"<scrip", false},
      {"", false},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(plugin::has_script_tag(html), expected) << html;
}

TEST(PluginText, Validity) {
  EXPECT_TRUE(plugin::valid_utf8("h\xC3\xA9"));
  // In order: an overlong form, a surrogate, a code point above U+10FFFF, a sequence cut short,
  // and a byte UTF-8 never uses.
  const char* invalid[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"};
  for (const char* s : invalid) EXPECT_FALSE(plugin::valid_utf8(s)) << s;
  // The literals are split because a hex escape would take the following b as another digit.
  EXPECT_EQ(plugin::make_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}
