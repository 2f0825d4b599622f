#include <gtest/gtest.h>

#include <string>

#include "macros/matching.hpp"

namespace {

macros::Macro bound(std::string id, std::string key, int priority = 100, bool stop = false, bool enabled = true) {
  macros::Macro m;
  m.id = std::move(id);
  m.name = m.id;
  m.key = std::move(key);
  m.priority = priority;
  m.stop = stop;
  m.enabled = enabled;
  return m;
}

std::string ids(const std::vector<const macros::Macro*>& fired) {
  std::string out;
  for (const auto* m : fired) out += (out.empty() ? "" : ",") + m->id;
  return out;
}

}  // namespace

TEST(MacroMatching, ChoosesByChordPriorityOrderAndStop) {
  const std::string long64(64, 'K'), long65(65, 'K');
  auto plugin = bound("plugin", "F1");
  plugin.owner = "p";
  const std::vector<macros::Macro> list = {
      bound("a100", "KeyA"),
      bound("a50", "KeyA", 50),
      bound("lower", "keya"),
      bound("ctrl", "Ctrl+KeyA"),
      bound("user", "F1"),
      plugin,
      bound("s1", "F2", 1),
      bound("s2", "F2", 2, true),
      bound("s3", "F2", 3),
      bound("off-stop", "F3", 0, true, false),
      bound("f3a", "F3", 1),
      bound("f3b", "F3", 2),
      bound("empty", ""),
      bound("k64", long64),
      bound("k65", long65),
      bound("neg", "F4", -5),
      bound("pos", "F4", 5),
  };
  struct Row {
    std::string key;
    const char* want;
  } rows[] = {
      {"KeyA", "a50,a100"},   // lower priority first
      {"keya", "lower"},      // case counts
      {"Ctrl+KeyA", "ctrl"},
      {"F1", "user,plugin"},  // equal priority: list order, user macros first
      {"F2", "s1,s2"},        // the stop fires, the rest does not
      {"F3", "f3a,f3b"},      // a disabled macro's stop does nothing
      {"", ""},               // empty never matches
      {long64, "k64"},
      {long65, ""},           // longer than 64 bytes never matches
      {"F4", "neg,pos"},      // signed comparison
      {"F9", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ids(macros::matching(list, r.key)), r.want) << r.key;
}
