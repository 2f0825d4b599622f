/*
 * Checks what the GMCP and MSSP stores keep of raw payloads, and what a later read of the GMCP
 * store reports. Payloads go in through store_gmcp and store_mssp, which return a warning when a
 * cap makes them drop something; the tests then compare the store under its lock or go through
 * read_gmcp. A reader hands back the versions of its last read, so the version test depends on the
 * order of its stores and reads. Feeds holds one store of each kind, and its copies share them.
 */
#include "seam/feeds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using net::FeedStore;

FeedStore gmcp_after(std::initializer_list<std::string> payloads) {
  base::Locked<FeedStore> store("gmcp");
  for (const auto& p : payloads) EXPECT_FALSE(net::store_gmcp(store, p).has_value());
  return *store.lock();
}

// The first whitespace ends the name, and U+00A0 and U+3000 count as whitespace too. The body is
// trimmed at both ends, so two spaces before {"hp": 2} and a newline after it leave just {"hp":
// 2}. A payload that starts with a space has no name and stores nothing. Names differ by case, and
// a byte that is not valid UTF-8 is stored as U+FFFD.
TEST(GmcpStore, KeepsTheLastBodyPerPackage) {
  // A name of 128 characters is kept; the case below adds one more p, and that package of 129 is
  // dropped whole, not cut to fit.
  const std::string long_name(128, 'p');
  const std::vector<std::pair<std::vector<std::string>, FeedStore>> cases = {
      {{"Char.Vitals {\"hp\": 1}", "Char.Vitals  {\"hp\": 2} \n"}, {{"Char.Vitals", "{\"hp\": 2}"}}},
      {{"Core.Goodbye"}, {{"Core.Goodbye", ""}}},
      {{" Char.Vitals {}"}, {}},
      {{long_name + " 1", long_name + "p 2"}, {{long_name, "1"}}},
      {{"Char.Vitals 1", "char.vitals 2"}, {{"Char.Vitals", "1"}, {"char.vitals", "2"}}},
      {{"Room\xFF\u00A0{}"}, {{"Room\uFFFD", "{}"}}},
      {{"Comm.Channel\u3000hi"}, {{"Comm.Channel", "hi"}}},
  };
  for (const auto& [payloads, expected] : cases) {
    base::Locked<FeedStore> store("gmcp");
    for (const auto& p : payloads) (void)net::store_gmcp(store, p);
    EXPECT_EQ(*store.lock(), expected) << payloads[0];
  }
}

// A full store refuses a new name but still takes a new body for a name it already holds, so P7
// can change after the cap is reached.
TEST(GmcpStore, PackageCapDropsNewPackagesWithAWarningButUpdatesOld) {
  base::Locked<FeedStore> store("gmcp");
  // The names P0, P1 and so on all differ, so this leaves the store exactly full and the next new
  // name is the first one over.
  for (std::size_t i = 0; i < net::max_gmcp_packages; ++i) (void)net::store_gmcp(store, "P" + std::to_string(i) + " x");
  auto warning = net::store_gmcp(store, "New.Package {}");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->message, "GMCP package cap reached, ignoring New.Package");
  EXPECT_EQ(warning->target, "brask::net");
  EXPECT_FALSE(net::store_gmcp(store, "P7 updated").has_value());
  auto s = store.lock();
  EXPECT_EQ(s->size(), net::max_gmcp_packages);
  EXPECT_EQ(s->at("P7"), "updated");
}

// A panel's paths read the package the page would resolve them in: the first stored one, in name
// order, that the path is or continues with a dot; each package comes once, in name order.
TEST(GmcpReads, PathsReadOnlyThePackagesThePageResolvesThemIn) {
  base::Locked<FeedStore> store("gmcp");
  for (const char* p : {"Char {\"Vitals\":{}}", "Char.Vitals {\"hp\":1}", "Room.Info {\"num\":7}", "Comm x",
                        "Room.Info.Extra 1"})
    (void)net::store_gmcp(store, p);
  // Char.Vitals.hp continues both Char and Char.Vitals, and Char wins because it sorts first, even
  // though its body has no hp. Comms.Channel does not match Comm, since an s follows where a dot
  // must be, and Room is shorter than Room.Info, so it reads nothing.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"Char.Vitals.hp"}, {"Char"}},
      {{"Room.Info.num", "Room.Info", "Room.Info.Extra"}, {"Room.Info"}},
      {{"Room.Info.num", "Char.Vitals.maxhp"}, {"Char", "Room.Info"}},
      {{"Comm"}, {"Comm"}},
      {{"Comms.Channel", "", "Room", ".Room.Info", "Nothing.Here"}, {}},
  };
  for (const auto& [paths, packages] : cases) {
    // Without seen versions there is nothing to compare with, so unchanged is false even in the
    // last case, which reads no package.
    const auto read = net::read_gmcp(store, paths, nullptr);
    EXPECT_FALSE(read.unchanged);
    std::vector<std::string> names;
    for (const auto& e : read.entries) names.push_back(e.package);
    EXPECT_EQ(names, packages) << paths[0];
  }
  const auto read = net::read_gmcp(store, {"Room.Info.num"}, nullptr);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].data, "{\"num\":7}");
}

// The versions sent back say whether anything the paths read changed: the text of a package, a
// package coming or going, or the store emptied for a new connection.
TEST(GmcpReads, UnchangedOnlyWhileTheSeenVersionsStillHold) {
  net::Feeds feeds;
  const std::vector<std::string> paths = {"Char.Vitals.hp", "Room.Info.num"};
  auto versions = [&](const net::GmcpReads& read) {
    std::vector<std::string> out;
    for (const auto& e : read.entries) out.push_back(e.version);
    return out;
  };
  (void)net::store_gmcp(*feeds.gmcp, "Char.Vitals {\"hp\":1}");
  // Room.Info is not stored yet, so the two paths give one entry and one version.
  auto first = net::read_gmcp(*feeds.gmcp, paths, nullptr);
  auto seen = versions(first);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(net::read_gmcp(*feeds.gmcp, paths, &seen).unchanged);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool unchanged;
  };
  // The steps build on each other and must stay in this order. Emptied turns two entries into
  // none, which is a change and leaves seen empty; the last step then compares no versions with no
  // entries and gets unchanged, which a null pointer would not give.
  const Step steps[] = {
      {"AnotherPackage", [&] { (void)net::store_gmcp(*feeds.gmcp, "Comm.Channel {}"); }, true},
      {"SameTextAgain", [&] { (void)net::store_gmcp(*feeds.gmcp, "Char.Vitals {\"hp\":1}"); }, true},
      {"NewText", [&] { (void)net::store_gmcp(*feeds.gmcp, "Char.Vitals {\"hp\":2}"); }, false},
      {"NewPackageRead", [&] { (void)net::store_gmcp(*feeds.gmcp, "Room.Info {}"); }, false},
      {"Emptied", [&] { feeds.clear(); }, false},
      {"NothingReadStill", [] {}, true},
  };
  for (const Step& step : steps) {
    step.change();
    const auto read = net::read_gmcp(*feeds.gmcp, paths, &seen);
    EXPECT_EQ(read.unchanged, step.unchanged) << step.name;
    // An unchanged answer carries no entries, so taking versions from it would wipe seen and spoil
    // the next step.
    if (read.unchanged) {
      EXPECT_TRUE(read.entries.empty()) << step.name;
    } else {
      seen = versions(read);
    }
  }
}

// Byte 1 opens a name and byte 2 opens its value, so the pair A and 1 becomes the four bytes 01 41
// 02 31.
std::string mssp(std::initializer_list<std::pair<std::string, std::string>> vars) {
  std::string out;
  for (const auto& [name, value] : vars) out += "\x01" + name + "\x02" + value;
  return out;
}

TEST(MsspStore, StoresEachVariableCleaned) {
  const std::string long_value(600, 'v'), long_name(70, 'n');
  // Some literals are split because a hex escape takes every hex digit after it: written in one
  // piece, the E of EMPTY would join the \x01 before it. The long value is cut from 600 to 512
  // characters and the long name from 70 to 64, where GMCP drops a long name instead.
  const std::vector<std::pair<std::string, FeedStore>> cases = {
      {mssp({{"PLAYERS", "12"}, {"NAME", "A Game"}}), {{"NAME", "A Game"}, {"PLAYERS", "12"}}},
      {"junk" + mssp({{"A", "1"}}), {{"A", "1"}}},
      {"\x01" "PORT\x02" "1\x02" "2" + mssp({{"B", "2"}}), {{"B", "2"}}},  // two values: skipped whole
      {"\x01" "EMPTY\x02", {{"EMPTY", ""}}},
      {"\x01NOVAL", {}},
      {mssp({{" ", "x"}}), {}},
      {mssp({{"LONG", long_value}, {long_name, "n"}}), {{"LONG", std::string(512, 'v')}, {std::string(64, 'n'), "n"}}},
      {mssp({{" TAB ", " a\tb "}}), {{"TAB", "ab"}}},
  };
  for (const auto& [payload, expected] : cases) {
    base::Locked<FeedStore> store("mssp");
    EXPECT_FALSE(net::store_mssp(store, payload).has_value());
    EXPECT_EQ(*store.lock(), expected) << testing::PrintToString(payload);
  }
}

TEST(MsspStore, VariableCapStopsTheWholeRest) {
  base::Locked<FeedStore> store("mssp");
  std::string payload;
  for (std::size_t i = 0; i < net::max_mssp_variables; ++i) payload += mssp({{"V" + std::to_string(i), "1"}});
  EXPECT_FALSE(net::store_mssp(store, payload).has_value());
  // V1 is already stored and comes before NEW, yet it keeps its old value: a full MSSP store stops
  // at the first variable, while a full GMCP store still updates known names.
  auto warning = net::store_mssp(store, mssp({{"V1", "changed"}, {"NEW", "x"}}));
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->message, "MSSP field cap reached, ignoring the rest");
  EXPECT_EQ(store.lock()->at("V1"), "1");
  EXPECT_EQ(store.lock()->size(), net::max_mssp_variables);
}

TEST(Feeds, ClearEmptiesBothAndCopiesShareTheStores) {
  net::Feeds feeds;
  // Copying Feeds copies its pointers, not the stores, so a clear through either object empties
  // what both see.
  net::Feeds copy = feeds;
  (void)net::store_gmcp(*feeds.gmcp, "A 1");
  (void)net::store_mssp(*feeds.mssp, mssp({{"B", "2"}}));
  EXPECT_EQ(copy.gmcp->lock()->size(), 1u);
  copy.clear();
  EXPECT_TRUE(feeds.gmcp->lock()->empty());
  EXPECT_TRUE(feeds.mssp->lock()->empty());
  EXPECT_STREQ(feeds.gmcp->name(), "gmcp");
  EXPECT_STREQ(feeds.mssp->name(), "mssp");
}

}  // namespace
