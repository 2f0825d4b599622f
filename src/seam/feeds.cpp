/*
 * Keeps what the game server reports over GMCP and MSSP in two locked stores and answers scripts'
 * reads of the GMCP one. Incoming payloads are made valid UTF-8, split into name and value, and
 * stored under caps on the number and size of names, so a server cannot grow the stores without
 * end. Reads return matching packages with a version each, which a reader can hand back later to
 * learn cheaply that nothing changed.
 */
#include "seam/feeds.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "base/utf8.hpp"
#include "charset/charset.hpp"

namespace net {
namespace {

// Surrounding white space removed, control characters dropped, then cut to `max` characters.
std::string clean_mssp(std::string_view text, std::size_t max) {
  text = charset::trim(text);
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < max;) {
    const std::size_t start = i;
    // Decoding moves i past the character, so the bytes from start to i are copied unchanged. The
    // limit counts kept characters, not bytes, and dropped control characters do not use it up.
    const char32_t c = charset::next_code_point(text, i);
    if (charset::is_control(c)) continue;
    out.append(text.substr(start, i - start));
    ++count;
  }
  return out;
}

std::string version_of(std::string_view package, std::string_view data) {
  const std::hash<std::string_view> hash;
  // Mixed so that two packages swapping their texts do not keep the same pair of versions.
  std::uint64_t h = hash(package);
  h ^= hash(data) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, lowest four bits first, so a hash of 0xab ends in "ab" behind fourteen
  // zeros. Versions are comparable only within one run of the program, as std::hash promises no
  // more.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hex[h & 15];
  return out;
}

}  // namespace

GmcpReads read_gmcp(base::Locked<FeedStore>& gmcp, const std::vector<std::string>& paths,
                    const std::vector<std::string>* seen) {
  GmcpReads out;
  auto store = gmcp.lock();
  std::vector<FeedStore::const_iterator> found;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // Shorter names sort first, so the first match in name order is the shortest.
    for (std::size_t end = path.find('.');; end = path.find('.', end + 1)) {
      const auto it = store->find(path.substr(0, end));
      if (it != store->end()) {
        found.push_back(it);
        break;
      }
      if (end == std::string::npos) break;
    }
  }
  // Sorting brings equal iterators together for unique, so two paths served by one package give
  // one entry, and makes the version list independent of the order of the paths.
  std::sort(found.begin(), found.end(), [](auto a, auto b) { return a->first < b->first; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> versions;
  versions.reserve(found.size());
  for (auto it : found) versions.push_back(version_of(it->first, it->second));
  // The whole list must match, so a package that appeared or vanished counts as a change as well.
  if (seen && *seen == versions) {
    out.unchanged = true;
    return out;
  }
  out.entries.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i)
    out.entries.push_back(GmcpRead{found[i]->first, found[i]->second, std::move(versions[i])});
  return out;
}

std::optional<LogNote> store_gmcp(base::Locked<FeedStore>& gmcp, std::string_view payload) {
  const std::string text = base::utf8::lossy(payload);
  const std::string_view view(text);
  // Without white space the split stays at the end: the whole payload is the package name and the
  // body is empty.
  std::size_t split = view.size();
  for (std::size_t i = 0; i < view.size();) {
    const std::size_t start = i;
    if (charset::is_white_space(charset::next_code_point(view, i))) {
      split = start;
      break;
    }
  }
  const std::string_view package = charset::trim(view.substr(0, split));
  const std::string_view body = charset::trim(view.substr(split));
  // Leading white space puts the split at 0, leaving an empty name, so such a payload is ignored.
  if (package.empty() || package.size() > max_gmcp_package_bytes) return std::nullopt;
  auto store = gmcp.lock();
  auto it = store->find(std::string(package));
  // A known package is updated before the cap is checked, so a full store still takes new values
  // for it.
  if (it != store->end()) {
    it->second = std::string(body);
    return std::nullopt;
  }
  if (store->size() >= max_gmcp_packages)
    return LogNote{LogLevel::Warn, "brask::net", "GMCP package cap reached, ignoring " + std::string(package), {}};
  store->emplace(std::string(package), std::string(body));
  return std::nullopt;
}

std::optional<LogNote> store_mssp(base::Locked<FeedStore>& mssp, std::string_view payload) {
  const std::string text = base::utf8::lossy(payload);
  std::string_view rest(text);
  auto store = mssp.lock();
  // MSSP_VAR 1 opens each variable and MSSP_VAL 2 its value; whatever precedes the first is dropped.
  std::size_t at = rest.find('\x01');
  if (at == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(at + 1);
  // Each pass handles the text up to the next 0x01, and the final piece runs to the end.
  for (bool last = false; !last;) {
    at = rest.find('\x01');
    last = at == std::string_view::npos;
    const std::string_view piece = rest.substr(0, at);
    if (!last) rest.remove_prefix(at + 1);
    if (store->size() >= max_mssp_variables)
      return LogNote{LogLevel::Warn, "brask::net", "MSSP field cap reached, ignoring the rest", {}};
    const std::size_t val = piece.find('\x02');
    // A variable needs exactly one value: a piece with no 0x02, or with two, is skipped and the
    // rest still read.
    if (val == std::string_view::npos || piece.find('\x02', val + 1) != std::string_view::npos) continue;
    std::string name = clean_mssp(piece.substr(0, val), max_mssp_name_chars);
    if (name.empty()) continue;
    (*store)[std::move(name)] = clean_mssp(piece.substr(val + 1), max_mssp_value_chars);
  }
  return std::nullopt;
}

}  // namespace net
