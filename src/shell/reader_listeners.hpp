#pragma once
// Whether a screen reader is at work, told from the AT-SPI registry's list of event listeners: a client
// that asked for changes of accessible names hears the window's name as the page speaks it. Orca asks
// for them whoever started it, while the bus's `ScreenReaderEnabled` status is set only by a desktop's
// screen-reader switch. No GTK here: the shell feeds in what the registry says.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// A listener's event as the registry writes it: "Object:PropertyChange:AccessibleName" in its list,
// "Object:PropertyChange" or "Object" in its signals for the same kinds. An empty part is any.
struct ListenedEvent {
  std::string category;
  std::string type;
  std::string detail;

  bool operator==(const ListenedEvent&) const = default;
};

ListenedEvent parse_listened_event(std::string_view event);
bool hears_name_changes(const ListenedEvent& event);

// The registry's listeners, kept up to date from its list and its two signals.
class ReaderListeners {
 public:
  // The registry's whole list, which replaces what was known: (bus name, event) pairs.
  void replace(const std::vector<std::pair<std::string, std::string>>& listeners);
  void add(std::string_view bus, std::string_view event);
  // An empty event is every event of that bus: the registry says so when a client leaves the bus.
  void remove(std::string_view bus, std::string_view event);
  bool hear_names() const;

 private:
  std::vector<std::pair<std::string, ListenedEvent>> listeners_;
};

}  // namespace shell
