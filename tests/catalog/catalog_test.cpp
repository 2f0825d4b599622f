/*
 * Tests the list of games from its JSON text up to the copy served from a data folder. The first
 * tests give texts to catalog::parse and catalog::to_json, and another holds the built-in list to
 * its rules. The next ones write catalog.json into a temporary folder and read it through
 * catalog::current or a catalog::Stored; where that file is missing, broken, empty or too large,
 * they expect the built-in list from catalog::all(). The last test compares world addresses with a
 * small list and touches no files.
 */
#include "catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "catalog/builtin.hpp"
#include "catalog/drift.hpp"
#include "logs/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

std::string entry(const std::string& inner) { return "[{" + inner + "}]"; }

// The members come without braces so that a test can append more keys before closing the object,
// as the repeated `port` and the nested `x` do.
const std::string full =
    R"("id":"A","name":"A","host":"a.example","port":4000,"website":"","status":"connected","tmc":"t")";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// The first entry has no `id` and carries an unknown nested key: the id takes its default and the
// extra key is skipped. Zed before A shows that parse keeps the order of the text and does not
// sort, and white space after the closing bracket is allowed.
TEST(Catalog, ReadsEntriesInArrayOrderWithDefaultsAndExtraKeys) {
  auto parsed = catalog::parse(
      R"([{"name":"Zed","host":"z","port":23,"website":"w","status":"connect refused","tmc":"",
          "extra":[1,{"x":2}]},)" +
      std::string("{") + full + "}]  \r\n\t");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (catalog::Entry{"", "Zed", "z", 23, "w", "connect refused", ""}));
  EXPECT_EQ((*parsed)[1], (catalog::Entry{"A", "A", "a.example", 4000, "", "connected", "t"}));
}

TEST(Catalog, RefusesFaultyTexts) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // The second `port` is both repeated and out of range, and the repetition is what gets reported.
  // 23.0 is refused although its value is whole, and a null `id` is refused although a missing one
  // is fine.
  const Case cases[] = {
      {entry(R"("name":"A","host":"a","port":1,"website":"","status":"s")"), "`tmc`"},
      {entry(R"("name":"A","host":"a","website":"","status":"s","tmc":"")"), "`port`"},
      {entry(R"("name":"A","name":"B","host":"a","port":1,"website":"","status":"s","tmc":"")"),
       "duplicate field `name`"},
      {entry(full + R"(,"port":70000)"), "duplicate"},
      {entry(R"("name":"A","host":"a","port":70000,"website":"","status":"s","tmc":"")"), "u16"},
      {entry(R"("name":"A","host":"a","port":-1,"website":"","status":"s","tmc":"")"), "u16"},
      {entry(R"("name":"A","host":"a","port":23.0,"website":"","status":"s","tmc":"")"), "u16"},
      {entry(R"("name":"A","host":"a","port":"23","website":"","status":"s","tmc":"")"), "u16"},
      {entry(R"("name":7,"host":"a","port":1,"website":"","status":"s","tmc":"")"), "`name`"},
      {entry(R"("id":null,"name":"A","host":"a","port":1,"website":"","status":"s","tmc":"")"),
       "`id`"},
      {"[{" + full + "}] x", ""},
      {"[{" + full + "}", ""},
      {"{\"a\":1}", "sequence"},
      {"[1]", "expected struct Entry"},
      {"[\"\xff\"]", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto parsed = catalog::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // The part may stand anywhere in the message. Where a case leaves it empty, find returns 0 and
    // any error text will do.
    EXPECT_NE(parsed.error().find(c.message_part), std::string::npos)
        << c.text << " -> " << parsed.error();
  }
}

TEST(Catalog, DuplicateKeysAreTrackedPerObject) {
  // The same key in two sibling objects and inside a nested value is no repetition.
  auto parsed = catalog::parse("[{" + full + R"(,"x":{"name":1}},{)" + full + "}]");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->size(), 2u);
  // Skipped values are still checked: the repeated `k` sits inside an unknown key and spoils the
  // whole list.
  EXPECT_FALSE(catalog::parse("[{" + full + R"(,"x":{"k":1,"k":2}}])"));
}

TEST(Catalog, WritesCompactJsonWithEveryKeyInOrder) {
  // 65535 is the highest port that fits 16 bits, and the quote in the name has to be escaped for
  // the text to read back as the same entry.
  std::vector<catalog::Entry> list{{"", "Q\"uote", "h", 65535, "", "connected", "t"}};
  EXPECT_EQ(catalog::to_json(list),
            R"([{"id":"","name":"Q\"uote","host":"h","port":65535,"website":"","status":"connected","tmc":"t"}])");
  auto back = catalog::parse(catalog::to_json(list));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  EXPECT_EQ(catalog::to_json({}), "[]");
}

// These rules go beyond what parse demands: ids are unique and equal to the name, the status is
// one of two words, and hosts and ports are filled in. An edit of the built-in list has to keep
// them.
TEST(Catalog, BuiltInListFollowsTheCatalogueRules) {
  auto text = catalog::builtin_text();
  auto parsed = catalog::parse(text);
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& list = *parsed;
  ASSERT_FALSE(list.empty());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& e = list[i];
    EXPECT_EQ(e.id, e.name);
    EXPECT_TRUE(ids.insert(e.id).second) << "repeated id " << e.id;
    EXPECT_TRUE(e.status == "connected" || e.status == "connect refused") << e.name;
    EXPECT_FALSE(e.host.empty()) << e.name;
    EXPECT_GT(e.port, 0) << e.name;
    if (i > 0) {
      // The order is strict and ignores case, so two names that differ just in case fail here as
      // well.
      EXPECT_LT(lower(list[i - 1].name), lower(e.name));
    }
  }
  // Stored pretty with one space per level, every key on its own line.
  EXPECT_EQ(text.substr(0, 9), "[\n {\n  \"i");
  EXPECT_EQ(catalog::all(), list);
}

TEST(Catalog, CommandServesTheStoredListOnlyWhenItIsUsable) {
  const auto builtin = catalog::all();
  // The same entry three times makes a usable list, since unique ids are asked of the built-in
  // list and not of a stored one.
  const std::string three = "[{" + full + "},{" + full + "},{" + full + "}]";
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // nothing: no file
    std::size_t expected;               // 0 stands for the built-in list
  };
  const Case cases[] = {
      {"no file", std::nullopt, 0},
      {"empty array", "[]", 0},
      {"broken entry", entry(R"("name":"A","host":"a","port":1,"website":"","status":"s")"), 0},
      {"trailing bytes", three + ",", 0},
      {"three entries", three, 3},
  };
  for (const auto& c : cases) {
    testing_support::TempFolder dir;
    if (c.stored) testing_support::write_file(dir.path() / "catalog.json", *c.stored);
    auto list = catalog::current(dir.path());
    // 0 is free to stand for the built-in list because a stored empty array falls back to it too,
    // so no case expects an empty result.
    if (c.expected == 0)
      EXPECT_EQ(list, builtin) << c.what;
    else
      EXPECT_EQ(list.size(), c.expected) << c.what;
  }
  // With no data folder at all the answer is the same as for a folder without the file.
  EXPECT_EQ(catalog::current(std::nullopt), builtin);
  testing_support::TempFolder dir;
  // A folder of that name exists but cannot be read as a file, which has to end in the fallback
  // and not in an error.
  fs::create_directory(dir.path() / "catalog.json");
  EXPECT_EQ(catalog::current(dir.path()), builtin);
  // A FIFO would block a plain read forever.
  testing_support::TempFolder fifo;
  ASSERT_EQ(::mkfifo((fifo.path() / "catalog.json").c_str(), 0600), 0);
  EXPECT_EQ(catalog::current(fifo.path()), builtin);
}

// A list of `count` entries, each named after its number and `padding` bytes long beyond that; every
// entry is the same length.
std::string numbered_list(std::size_t count, std::size_t padding = 0) {
  std::string text = "[";
  const std::string website(padding, 'w');
  for (std::size_t i = 0; i < count; ++i) {
    char name[16];
    // Nine digits with leading zeros keep the entries equally long, and the size arithmetic in the
    // next test depends on that.
    std::snprintf(name, sizeof name, "%09zu", i);
    if (i) text += ',';
    text += R"({"id":"A","name":")" + std::string(name) + R"(","host":"a.example","port":4000,"website":")" + website +
            R"(","status":"","tmc":""})";
  }
  return text + "]";
}

TEST(Catalog, StoredListLargerThanTheDownloadBoundIsUnusable) {
  // Long entries keep the count, and the test's time, small.
  const std::size_t padding = 64 * 1024;
  // Two entries minus one leaves the length of one entry and its comma, without the brackets.
  const std::size_t per_entry = numbered_list(2, padding).size() - numbered_list(1, padding).size();
  // The 2 stands for the brackets. With 100 bytes per entry and a bound of 1000, fits is 998 / 100
  // = 9; nine entries take 901 bytes and ten take 1001. The two assertions below confirm that the
  // real numbers also fall on either side of the bound.
  const std::size_t fits = (catalog::max_list_bytes - 2) / per_entry;
  const std::string at_bound = numbered_list(fits, padding);
  ASSERT_LE(at_bound.size(), catalog::max_list_bytes);
  const std::string past_bound = numbered_list(fits + 1, padding);
  ASSERT_GT(past_bound.size(), catalog::max_list_bytes);
  for (const auto& [text, usable] : {std::pair{at_bound, true}, std::pair{past_bound, false}}) {
    testing_support::TempFolder dir;
    testing_support::write_file(dir.path() / "catalog.json", text);
    // A new Stored for each text, so that the second round cannot be answered with what the first
    // one kept.
    catalog::Stored stored;
    const std::size_t expected = usable ? fits : catalog::all().size();
    EXPECT_EQ(catalog::current(dir.path()).size(), expected) << text.size();
    EXPECT_EQ(stored.current(dir.path())->entries.size(), expected) << text.size();
    EXPECT_EQ(stored.current(dir.path())->json, catalog::to_json(catalog::current(dir.path()))) << text.size();
  }
}

// Follows one Stored through a missing file, a new file, a rewrite and a removal. Each change must
// be seen at the next call, and a call without a change must return the listing already made.
TEST(Catalog, StoredListIsParsedOncePerChangeOfItsBytes) {
  testing_support::TempFolder dir;
  const fs::path file = dir.path() / "catalog.json";
  catalog::Stored stored;
  const auto builtin = stored.current(dir.path());
  EXPECT_EQ(builtin->entries, catalog::all());
  // The results themselves are compared here, not their entries, since equal entries would also
  // come from a second parse.
  EXPECT_EQ(stored.current(dir.path()), builtin) << "nothing changed: the same listing";

  testing_support::write_file(file, numbered_list(3));
  const auto three = stored.current(dir.path());
  ASSERT_EQ(three->entries.size(), 3u);
  EXPECT_EQ(stored.current(dir.path()), three);

  // Rewritten in place with the same size and the same time stamps: still seen.
  const auto stamp = fs::last_write_time(file);
  std::string changed = numbered_list(3);
  // Both numbers have nine digits, so the size stays the same. With the time stamp put back as
  // well, nothing but the bytes tells the two files apart.
  changed.replace(changed.find("000000002"), 9, "000000009");
  testing_support::write_file(file, changed);
  fs::last_write_time(file, stamp);
  const auto rewritten = stored.current(dir.path());
  ASSERT_EQ(rewritten->entries.size(), 3u);
  EXPECT_EQ(rewritten->entries[2].name, "000000009");
  EXPECT_EQ(three->entries[2].name, "000000002") << "a listing handed out never changes";

  // Removing the file must bring the built-in list back; the last good listing is not kept in its
  // place.
  fs::remove(file);
  EXPECT_EQ(stored.current(dir.path())->entries, catalog::all());
  EXPECT_EQ(stored.current(std::nullopt)->entries, catalog::all());
}

// Both Alpha entries match the world's game, and the first one decides: a world at the second
// address counts as moved. Hosts are compared exactly, so a capital letter alone is a drift. A
// Drift holds the listed address first, then the world's own address and its login flag.
TEST(CatalogDrift, ComparesTheWorldWithTheFirstEntryOfItsGame) {
  const std::vector<catalog::Entry> list{
      {"Alpha", "Alpha", "alpha.example", 4000, "", "connected", ""},
      {"Alpha", "Alpha", "second.example", 23, "", "connected", ""},
      {"", "Nameless", "n.example", 23, "", "connected", ""},
  };
  struct Case {
    const char* what;
    catalog::WorldAddress world;
    std::optional<catalog::Drift> expected;
  };
  const Case cases[] = {
      {"no game", {"", "x", 1, false}, std::nullopt},
      {"unknown game", {"Beta", "x", 1, false}, std::nullopt},
      {"same address", {"Alpha", "alpha.example", 4000, true}, std::nullopt},
      {"host differs in case", {"Alpha", "Alpha.example", 4000, false},
       catalog::Drift{"alpha.example", 4000, "Alpha.example", 4000, false}},
      {"port moved, signs in", {"Alpha", "alpha.example", 4001, true},
       catalog::Drift{"alpha.example", 4000, "alpha.example", 4001, true}},
      {"matches the second entry only", {"Alpha", "second.example", 23, false},
       catalog::Drift{"alpha.example", 4000, "second.example", 23, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::find_drift(c.world, list), c.expected) << c.what;
  EXPECT_EQ(catalog::drift_json(std::nullopt), "null");
  EXPECT_EQ(catalog::drift_json(catalog::Drift{"h", 1, "w\"", 2, true}),
            R"({"host":"h","port":1,"was_host":"w\"","was_port":2,"has_login":true})");
}
