/*
 * Keeps the list of which bus name listens for which accessibility event, each event split into
 * three parts when it is added. Whether names are heard is worked out from the whole list at each
 * call, so changes to the list have no second state to keep in step.
 */
#include "shell/reader_listeners.hpp"

#include <algorithm>

namespace shell {
namespace {

bool same_ascii(std::string_view a, std::string_view b) {
  // The form with both ends also compares lengths, so a mere prefix is not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// An empty part of a listener's event takes every value.
bool covers(std::string_view listened, std::string_view wanted) { return listened.empty() || same_ascii(listened, wanted); }

}  // namespace

ListenedEvent parse_listened_event(std::string_view event) {
  ListenedEvent parsed;
  std::string* parts[] = {&parsed.category, &parsed.type, &parsed.detail};
  std::size_t at = 0;
  for (std::string* part : parts) {
    if (at > event.size()) break;
    // The detail takes all that is left, further colons included. For "Object:PropertyChange" the
    // type ends at 21 and `at` becomes 22, past the size, so the detail stays empty and matches
    // any.
    std::size_t end = part == &parsed.detail ? event.size() : event.find(':', at);
    if (end == std::string_view::npos) end = event.size();
    *part = std::string(event.substr(at, end - at));
    at = end + 1;
  }
  return parsed;
}

bool hears_name_changes(const ListenedEvent& event) {
  return covers(event.category, "Object") && covers(event.type, "PropertyChange") && covers(event.detail, "AccessibleName");
}

void ReaderListeners::replace(const std::vector<std::pair<std::string, std::string>>& listeners) {
  listeners_.clear();
  for (const auto& [bus, event] : listeners) add(bus, event);
}

void ReaderListeners::add(std::string_view bus, std::string_view event) {
  listeners_.emplace_back(std::string(bus), parse_listened_event(event));
}

void ReaderListeners::remove(std::string_view bus, std::string_view event) {
  if (event.empty()) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == bus; });
    return;
  }
  const ListenedEvent parsed = parse_listened_event(event);
  // Takes out one match only: a pair registered twice is still heard after one removal.
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.first == bus && l.second == parsed; });
  if (it != listeners_.end()) listeners_.erase(it);
}

bool ReaderListeners::hear_names() const {
  return std::any_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return hears_name_changes(l.second); });
}

}  // namespace shell
