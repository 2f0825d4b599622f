#pragma once
// Where the application's own files (plugins/) are, and how the embedded page is addressed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The page's origin is brask://app; every file of the page lives under it.
inline constexpr const char* page_scheme = "brask";
inline constexpr const char* page_origin = "brask://app";
inline constexpr const char* page_start = "brask://app/index.html";

// The page's own origin by default; inline and run-time scripts and inline styles allowed,
// images and fonts also from data: addresses, and the development server on port 1420 reachable.
std::string content_security_policy();

enum class NavigationKind { navigate, new_window };
enum class Navigation { allow, refuse, open_outside };

// What becomes of a navigation of the page or one of its frames: only the page's own address and
// about:blank or about:srcdoc load; only a new-window action with a user gesture opens outside.
Navigation decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture);

// For an exe inside a CMake build tree (a CMakeCache.txt in one of its folders) the source root;
// otherwise <prefix>/share/brask beside the exe's bin folder.
std::filesystem::path resource_dir_for(const std::filesystem::path& exe,
                                       const std::filesystem::path& source_root);

// The web process extension's folder: <build tree>/web-extension for an exe inside a CMake build tree,
// otherwise <prefix>/lib/brask/web-extension beside the exe's bin folder.
std::filesystem::path web_extension_dir_for(const std::filesystem::path& exe);

// The GResource path of a page request ("brask://app/assets/x.js" -> "/brask/page/assets/x.js"),
// or none for a request outside the page (another host, a climb out with "..", a bad escape).
std::optional<std::string> page_resource_path(std::string_view uri);

// The MIME type served for a page file, by its extension.
std::string_view content_type_for(std::string_view path);

// True for addresses that belong to the desktop's browser rather than the page.
bool opens_outside(std::string_view uri);

}  // namespace shell
