/*
 * Checks the store of a world's variables and the step that carries a session's edits back to a
 * stored list. Installing a list cleans up names but applies no limits, while setting a variable
 * enforces them and marks the store dirty only on a real change. The last test takes the
 * difference of two lists and applies it to a third.
 */
#include <gtest/gtest.h>

#include <string>

#include "vars/vars.hpp"

using vars::Variable;
using vars::Vars;

TEST(Vars, InstallingAListTrimsDropsBlankAndKeepsTheLaterName) {
  auto v = Vars::from({{"a", "1"}, {" a ", "2"}, {" \xC2\xA0", "3"}, {"B", "x"}, {"b", "y"}});
  EXPECT_FALSE(v.dirty);
  // Both spellings of "a" trim to one name and the later value wins. The name made of a space and
  // a no-break space trims to nothing and is dropped. Case counts, so "B" and "b" both stay, and
  // the snapshot is in byte order.
  EXPECT_EQ(v.snapshot(), (std::vector<Variable>{{"B", "x"}, {"a", "2"}, {"b", "y"}}));
}

TEST(Vars, InstallingAListHasNoLimits) {
  std::vector<Variable> list;
  for (int i = 0; i < 600; ++i) list.push_back({"v" + std::to_string(i), ""});
  list.push_back({std::string(100, 'n'), "long name"});
  auto v = Vars::from(list);
  EXPECT_EQ(v.size(), 601u);
  // With 601 names the store is already past the limit, so a new name is refused while changing or
  // removing an old one still works.
  auto r = v.set("new", "1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this world already has 500 variables");
  EXPECT_TRUE(v.set("v1", "changed"));
  EXPECT_TRUE(v.set("v2", std::nullopt));
}

TEST(Vars, SetChecksInOrderAndLeavesTheStoreUnchangedOnFailure) {
  const std::string two_byte = "\xC3\xA9";
  // The name limit counts bytes: 33 two-byte letters make 66 and are refused, although 33
  // characters would be well under 64.
  std::string name60, name66;
  for (int i = 0; i < 30; ++i) name60 += two_byte;
  for (int i = 0; i < 33; ++i) name66 += two_byte;
  struct Row {
    std::string name;
    std::optional<std::string> value;
    const char* error;  // nullptr: succeeds
  } rows[] = {
      {" hp ", "10", nullptr},
      {std::string(64, 'n'), "x", nullptr},
      {std::string(65, 'n'), "x", "that variable name is too long (limit 64)"},
      {name60, "x", nullptr},
      {name66, "x", "that variable name is too long (limit 64)"},
      {"", std::nullopt, "a variable needs a name"},
      {" \t", std::nullopt, "a variable needs a name"},
      {std::string(65, 'n'), std::nullopt, "that variable name is too long (limit 64)"},
      {"big", std::string(65536, 'v'), nullptr},
      {"big", std::string(65537, 'v'), "that value is too long (limit 65536 bytes)"},
  };
  Vars v;
  // The rows share one store, so each starts from what the earlier ones left. An absent value
  // means removal, which checks the name in the same way.
  for (const auto& r : rows) {
    const auto before = v.snapshot();
    auto got = r.value ? v.set(r.name, *r.value) : v.set(r.name, std::nullopt);
    if (r.error) {
      ASSERT_FALSE(got) << r.name;
      EXPECT_EQ(got.error(), r.error);
      EXPECT_EQ(v.snapshot(), before);
    } else {
      EXPECT_TRUE(got) << r.name;
    }
  }
  EXPECT_EQ(v.find("hp"), "10");
  EXPECT_EQ(v.find("  hp\xC2\xA0"), "10");
  // The value one byte too long did not replace the one stored before it.
  EXPECT_EQ(v.find("big")->size(), 65536u);
}

TEST(Vars, DirtyOnlyWhenSomethingChanged) {
  auto v = Vars::from({{"a", "1"}});
  EXPECT_TRUE(v.set("missing", std::nullopt));
  EXPECT_FALSE(v.dirty);
  EXPECT_TRUE(v.set("a", "1"));
  EXPECT_FALSE(v.dirty);
  EXPECT_TRUE(v.set("a", "2"));
  EXPECT_TRUE(v.dirty);
  // The test clears the flag by hand so that the removal has to set it again.
  v.dirty = false;
  EXPECT_TRUE(v.set("a", std::nullopt));
  EXPECT_TRUE(v.dirty);
  EXPECT_EQ(v.find("a"), std::nullopt);
}

TEST(Vars, CountLimitStopsOnlyNewNames) {
  Vars v;
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(v.set("v" + std::to_string(i), "x"));
  auto r = v.set("one more", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this world already has 500 variables");
  EXPECT_TRUE(v.set("v0", "changed"));
  // Removing one name brings the count to 499, which makes room for the name refused above.
  EXPECT_TRUE(v.set("v1", std::nullopt));
  EXPECT_TRUE(v.set("one more", "x"));
}

#include "vars/changes.hpp"

namespace {

// What a session changed, laid onto the world's current list: another tab's names stay.
TEST(VarsChanges, OnlyTheNamesASessionChangedReachTheStoredList) {
  using List = std::vector<vars::Variable>;
  // Against the first list, "b" has a new value, "d" is new and "c" is gone, while "a" is equal in
  // both and so is not part of the changes.
  const List before{{"a", "1"}, {"b", "2"}, {"c", "3"}};
  const List after{{"a", "1"}, {"b", "20"}, {"d", "4"}};
  const vars::Changes changes = vars::changes(before, after);
  EXPECT_EQ(changes.set, (List{{"b", "20"}, {"d", "4"}}));
  EXPECT_EQ(changes.removed, (std::vector<std::string>{"c"}));
  EXPECT_TRUE(vars::changes(after, after).empty());

  // A set name found in the stored list keeps its position, and one not found is added at the end.
  // In the second row " b " becomes "b" with the new value, and the later duplicate is dropped.
  const struct {
    const char* name;
    List stored, expected;
  } rows[] = {
      {"another tab's name stays", {{"a", "1"}, {"other", "x"}, {"c", "3"}}, {{"a", "1"}, {"other", "x"}, {"b", "20"}, {"d", "4"}}},
      {"an untrimmed stored name is replaced in place", {{" b ", "2"}, {"c", "3"}, {"b", "dup"}}, {{"b", "20"}, {"d", "4"}}},
      {"a removed name already gone stays gone", {}, {{"b", "20"}, {"d", "4"}}},
  };
  for (const auto& row : rows) {
    List list = row.stored;
    vars::apply(list, changes);
    EXPECT_EQ(list, row.expected) << row.name;
  }
}

}  // namespace
