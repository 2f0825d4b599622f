/*
 * Checks how accessibility event names are parsed and how a set of listeners, keyed by bus client,
 * answers whether anyone hears name changes. Names are split into parts first, so the forms with
 * and without trailing colons compare equal. The set is then changed through replace, add and
 * remove, and hear_names must follow after each change.
 */
#include "shell/reader_listeners.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The registry writes one kind of listener differently in its list and in its signals.
TEST(ReaderListeners, ANameListenerIsKnownInEveryFormTheRegistryWrites) {
  struct Case {
    const char* event;
    bool hears;
  };
  // A listener with fewer parts hears everything beneath it, so a missing or empty part matches. A
  // part that is given must match, without regard to case.
  const Case cases[] = {
      {"Object:PropertyChange:AccessibleName", true},  // Orca's, as listed
      {"Object:PropertyChange:", true},
      {"Object:PropertyChange", true},  // the same, as signalled
      {"Object::", true},
      {"Object", true},
      {"object:propertychange:accessiblename", true},
      {"", true},
      {"Object:PropertyChange:AccessibleDescription", false},
      {"Object:StateChanged:Focused", false},
      {"Object:ChildrenChanged:Add", false},
      {"Window:Activate:", false},
      {"Focus::", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::hears_name_changes(shell::parse_listened_event(c.event)), c.hears) << c.event;
}

TEST(ReaderListeners, ListedAndSignalledFormsAreOneEvent) {
  EXPECT_EQ(shell::parse_listened_event("Object::"), shell::parse_listened_event("Object"));
  EXPECT_EQ(shell::parse_listened_event("Object:PropertyChange:"), shell::parse_listened_event("Object:PropertyChange"));
  // Splitting stops after the second colon, so the third part keeps any further colons:
  // "Insert:system" stays whole.
  EXPECT_EQ(shell::parse_listened_event("Object:TextChanged:Insert:system"),
            (shell::ListenedEvent{"Object", "TextChanged", "Insert:system"}));
}

// A reader at work is one that stays registered: a client leaving the bus takes all its listeners with it.
TEST(ReaderListeners, AReaderIsSeenWhileOneOfItsNameListenersStays) {
  shell::ReaderListeners listeners;
  EXPECT_FALSE(listeners.hear_names());
  listeners.replace({{":1.4", "Object:StateChanged:Focused"}, {":1.4", "Object:ChildrenChanged:Add"}});
  EXPECT_FALSE(listeners.hear_names()) << "a test tool that listens for focus only";
  listeners.add(":1.9", "Object:PropertyChange:AccessibleName");
  listeners.add(":1.9", "Object:PropertyChange");
  EXPECT_TRUE(listeners.hear_names());
  listeners.remove(":1.9", "Object:PropertyChange:AccessibleName");
  EXPECT_TRUE(listeners.hear_names()) << "its listener for every property change stays";
  // Added without the trailing colon and removed with it: removal has to compare parsed events,
  // not text, or this listener would stay behind.
  listeners.remove(":1.9", "Object:PropertyChange:");
  EXPECT_FALSE(listeners.hear_names());
  listeners.add(":1.12", "Object:PropertyChange:AccessibleName");
  // An empty event name removes whatever the client had, not a listener registered under the empty
  // name.
  listeners.remove(":1.4", "");
  EXPECT_TRUE(listeners.hear_names()) << "another client left";
  listeners.remove(":1.12", "");
  EXPECT_FALSE(listeners.hear_names());
  listeners.add(":1.13", "Object:PropertyChange:AccessibleName");
  listeners.replace({});
  EXPECT_FALSE(listeners.hear_names()) << "the registry's list replaces what was known";
}

}  // namespace
