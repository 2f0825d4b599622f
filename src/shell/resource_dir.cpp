/*
 * Decides what the page may load and where its files are found. Requests for the page's own scheme
 * are mapped to bundled resource paths and content types, while navigations are allowed, refused
 * or handed outside by their kind, address and user gesture. The directory functions start from
 * the running binary and tell a build tree from an installed one. The functions keep no state
 * between calls.
 */
#include "shell/resource_dir.hpp"

#include "shell/page_policy.hpp"
#include "shell/shell.hpp"

#include <system_error>

namespace shell {

std::string content_security_policy() { return generated::page_policy; }

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Navigation decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture) {
  if (kind == NavigationKind::navigate) {
    // A frame that may load anything else (data:, blob:, a web site) is a page that escapes the
    // policy; a followed link never leaves through here either, so a panel cannot open one.
    bool ours = starts_with(uri, std::string(page_origin) + "/");
    // The added slash ends the match at the origin, so a longer host that merely begins with it is
    // refused. The two about: pages must match exactly.
    return ours || uri == "about:blank" || uri == "about:srcdoc" ? Navigation::allow : Navigation::refuse;
  }
  // New windows need target="_blank", which a sandboxed panel cannot use without allow-popups.
  return opens_outside(uri) && user_gesture ? Navigation::open_outside : Navigation::refuse;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& exe,
                                       const std::filesystem::path& source_root) {
  std::error_code ec;
  // Climbs from the binary's directory until a CMakeCache.txt marks a build tree. The root is its
  // own parent, so the break below is what ends the climb there; a relative path ends by becoming
  // empty.
  for (auto dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) return source_root;
    if (dir == dir.root_path()) break;
  }
  // Installed layout: /usr/bin/brask gives /usr/share/brask.
  return exe.parent_path().parent_path() / "share" / "brask";
}

std::filesystem::path web_extension_dir_for(const std::filesystem::path& exe) {
  std::error_code ec;
  for (auto dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    // The same climb, but the extension is a build product, so it is looked for in the build
    // directory and not in the source root.
    if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) return dir / "web-extension";
    if (dir == dir.root_path()) break;
  }
  return exe.parent_path().parent_path() / "lib" / "brask" / "web-extension";
}

std::filesystem::path web_extension_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path tells the caller that the binary could not be found.
  return ec ? std::filesystem::path() : web_extension_dir_for(exe);
}

std::filesystem::path resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return BRASK_SOURCE_ROOT;
  return resource_dir_for(exe, BRASK_SOURCE_ROOT);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> page_resource_path(std::string_view uri) {
  std::string_view prefix = "brask://app/";
  if (uri.substr(0, prefix.size()) != prefix) {
    // The bare origin, without its slash, also names the start page.
    if (uri == "brask://app") return std::string("/brask/page/index.html");
    return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  // Cut before decoding, so an escaped "%3F" stays part of the file name and does not begin a
  // query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // An escape cut short or with a non-hex digit gives -1 and refuses the whole address. For
      // "%2e" the digits are 2 and 14, and 2 * 16 + 14 = 46 is a dot.
      int hi = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
      int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      // A NUL would end the path early wherever it is read as a C string.
      if (c == '\0') return std::nullopt;
      i += 2;
    }
    path += c;
  }
  if (path.empty()) path = "index.html";
  // Segment by segment, so "a/../b" and an escaped "%2e%2e" are caught alike.
  std::size_t start = 0;
  // The check runs on the decoded path, so an escaped slash splits segments too. With `<=` the
  // empty segment after a final slash is also visited: "a/" passes and becomes "a/index.html",
  // while "a//b" and a leading slash are refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (segment == ".." || segment == "." || (segment.empty() && end != path.size())) return std::nullopt;
    start = end + 1;
  }
  if (path.back() == '/') path += "index.html";
  return "/brask/page/" + path;
}

std::string_view content_type_for(std::string_view path) {
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry table[] = {
      {".html", "text/html"}, {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
      {".ttf", "font/ttf"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  // The dot is part of each extension and case counts, so "x.JS" falls through to the general
  // type.
  for (const auto& e : table)
    if (path.size() >= e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext) return e.type;
  return "application/octet-stream";
}

bool opens_outside(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (uri.size() >= scheme.size()) {
      bool same = true;
      for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) same = false;
      }
      if (same) return true;
    }
  }
  return false;
}

}  // namespace shell
