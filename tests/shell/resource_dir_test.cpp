/*
 * Tests where the shell finds its files and which addresses its page may use. Folder lookup works
 * from the path of the executable and tells a build tree from an installed one. Page addresses are
 * mapped to resource paths or refused, and a separate decision covers navigation and new windows.
 */
#include "shell/resource_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ResourceDir, BuildTreeGivesTheSourceRootElseTheShareFolder) {
  char tmpl[] = "/tmp/brask-res-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "build" / "bin");
  // This file marks the build tree: the folder above bin holds it under build but not under usr,
  // and that alone separates the two results below.
  std::ofstream(root / "build" / "CMakeCache.txt") << "";
  fs::create_directories(root / "usr" / "bin");
  // The executables are never created, so the answer must come from the path and the marker file.
  EXPECT_EQ(shell::resource_dir_for(root / "build" / "bin" / "brask", "/src/brask"), "/src/brask");
  EXPECT_EQ(shell::resource_dir_for(root / "usr" / "bin" / "brask", "/src/brask"), root / "usr" / "share" / "brask");
  EXPECT_EQ(shell::web_extension_dir_for(root / "build" / "bin" / "brask"), root / "build" / "web-extension");
  EXPECT_EQ(shell::web_extension_dir_for(root / "usr" / "bin" / "brask"), root / "usr" / "lib" / "brask" / "web-extension");
  fs::remove_all(root);
  // This test runs inside the build tree, so the folder is the repository with its plugins.
  EXPECT_EQ(shell::resource_dir(), fs::path(BRASK_SOURCE_DIR));
}

TEST(PageFiles, RequestsMapOntoThePageOnly) {
  struct Case {
    const char* uri;
    const char* path;  // empty: refused
  };
  // Query and fragment are cut off, and a path that is empty or ends in a slash gets index.html.
  // Dot segments are refused after percent-decoding, so %2e%2e fares like "..". Broken escapes, a
  // decoded NUL, a double slash and a foreign host or scheme are refused too.
  const Case cases[] = {
      {"brask://app/index.html", "/brask/page/index.html"},
      {"brask://app/", "/brask/page/index.html"},
      {"brask://app", "/brask/page/index.html"},
      {"brask://app/assets/index-x.js?v=1#top", "/brask/page/assets/index-x.js"},
      {"brask://app/assets/", "/brask/page/assets/index.html"},
      {"brask://app/a%20b.css", "/brask/page/a b.css"},
      {"brask://app/../secret", ""},
      {"brask://app/assets/%2e%2e/%2E%2E/x", ""},
      {"brask://app/a/./b", ""},
      {"brask://app//etc/passwd", ""},
      {"brask://app/%zz", ""},
      {"brask://app/%4", ""},
      {"brask://app/a%00b", ""},
      {"brask://other/index.html", ""},
      {"https://example.com/", ""},
  };
  for (const auto& c : cases) {
    // A refused address gives an empty optional, which is turned into an empty string to compare
    // with the table.
    auto p = shell::page_resource_path(c.uri);
    EXPECT_EQ(p ? *p : std::string(), c.path) << c.uri;
  }
}

TEST(PageFiles, TypesAndOutsideLinks) {
  EXPECT_EQ(shell::content_type_for("/brask/page/index.html"), "text/html");
  EXPECT_EQ(shell::content_type_for("/brask/page/assets/a.js"), "text/javascript");
  EXPECT_EQ(shell::content_type_for("/brask/page/x.unknown"), "application/octet-stream");
  // The scheme is matched without regard to case, and "mailto:" needs no slashes.
  for (const char* outside : {"https://example.com", "HTTP://x", "mailto:a@b"}) EXPECT_TRUE(shell::opens_outside(outside));
  // The bare word "http" has no colon and so is no address with a scheme.
  for (const char* inside : {"brask://app/", "file:///etc/passwd", "javascript:alert(1)", "about:blank", "http"})
    EXPECT_FALSE(shell::opens_outside(inside)) << inside;
}

TEST(PageFiles, PolicyKeepsEverythingOnTheAppsOrigin) {
  const std::string csp = shell::content_security_policy();
  // rfind with position 0 can match only at the start, so this checks that the policy begins with
  // default-src.
  EXPECT_EQ(csp.rfind("default-src 'self';", 0), 0u);
  EXPECT_NE(csp.find("img-src 'self' data:"), std::string::npos);
  EXPECT_NE(csp.find("ws://localhost:1420"), std::string::npos);
  // A sandboxed panel's document obeys this policy too, and its fonts come from data: addresses.
  EXPECT_NE(csp.find("font-src 'self' data:"), std::string::npos);
}

TEST(PageFiles, OnlyThePageAndBlankFramesLoadAndOnlyNewWindowsOpenOutside) {
  using shell::Navigation;
  using shell::NavigationKind;
  struct Case {
    NavigationKind kind;
    const char* uri;
    bool gesture;
    Navigation expected;
  };
  const Case cases[] = {
      {NavigationKind::navigate, "brask://app/index.html", false, Navigation::allow},
      {NavigationKind::navigate, "brask://app/", true, Navigation::allow},
      {NavigationKind::navigate, "about:blank", false, Navigation::allow},
      {NavigationKind::navigate, "about:srcdoc", false, Navigation::allow},
      {NavigationKind::navigate, "brask://application/", false, Navigation::refuse},
      {NavigationKind::navigate, "brask://app", false, Navigation::refuse},
      {NavigationKind::navigate, "data:text/html,<p>x", false, Navigation::refuse},
      {NavigationKind::navigate, "blob:brask://app/1234", false, Navigation::refuse},
      {NavigationKind::navigate, "about:config", false, Navigation::refuse},
      // A followed link, even with a gesture, no longer opens in the browser: only new windows do.
      {NavigationKind::navigate, "https://example.com/", true, Navigation::refuse},
      {NavigationKind::new_window, "https://example.com/", true, Navigation::open_outside},
      {NavigationKind::new_window, "mailto:a@b", true, Navigation::open_outside},
      {NavigationKind::new_window, "https://example.com/", false, Navigation::refuse},
      {NavigationKind::new_window, "brask://app/index.html", true, Navigation::refuse},
      {NavigationKind::new_window, "data:text/html,x", true, Navigation::refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::decide_navigation(c.kind, c.uri, c.gesture), c.expected)
        << c.uri << (c.kind == NavigationKind::navigate ? " navigate" : " new window");
}

}  // namespace
