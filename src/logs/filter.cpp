/*
 * Parses a comma-separated list such as "warn,net=debug" and decides from it which events pass.
 * parse puts the longest targets first, so admits can stop at the first one that is a prefix of
 * the event's target. A bare level has an empty target, which fits every event, and sorts last as
 * the fallback. An event that no directive fits is refused.
 */
#include "logs/filter.hpp"

#include <algorithm>

namespace logs {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only the ASCII capitals of word; lower must already be in lower case.
bool equals_lower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-';
}

}  // namespace

// An empty answer has two meanings, told apart by off: true for the word "off", false for an
// unknown word.
std::optional<Level> parse_level(std::string_view word, bool& off) {
  off = false;
  static constexpr std::pair<std::string_view, Level> words[] = {
      {"error", Level::error}, {"warn", Level::warn},   {"info", Level::info},
      {"debug", Level::debug}, {"trace", Level::trace},
  };
  for (const auto& [name, level] : words)
    if (equals_lower(word, name)) return level;
  if (equals_lower(word, "off")) off = true;
  return std::nullopt;
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    if (!part.empty()) {
      Directive d;
      std::string_view word = part;
      // The first "=" splits the part, so "a=b=info" leaves "b=info" as the level and the whole
      // text is rejected.
      const std::size_t eq = part.find('=');
      if (eq != std::string_view::npos) {
        const std::string_view target = trim(part.substr(0, eq));
        if (target.empty() || !std::all_of(target.begin(), target.end(), target_char))
          return std::nullopt;
        d.target = std::string(target);
        word = trim(part.substr(eq + 1));
      }
      bool off = false;
      d.level = parse_level(word, off);
      if (!d.level && !off) return std::nullopt;
      filter.directives_.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Empty parts are skipped, but a text of nothing else, such as " , ", gives no filter.
  if (filter.directives_.empty()) return std::nullopt;
  // Of two directives for one target the later wins.
  std::reverse(filter.directives_.begin(), filter.directives_.end());
  // The sort must be stable to keep the reversed order among equal lengths: "net=info,net=debug"
  // puts debug first, and admits stops there.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) {
                     return a.target.size() > b.target.size();
                   });
  return filter;
}

bool Filter::admits(Level level, std::string_view target) const {
  for (const Directive& d : directives_) {
    // A plain prefix test without regard to "::", so "net" also fits "network".
    if (target.substr(0, d.target.size()) != d.target) continue;
    // An "off" directive holds no level and refuses at once: with "warn,net=off" an error from
    // "net" does not fall back to warn.
    return d.level && level <= *d.level;
  }
  return false;
}

}  // namespace logs
