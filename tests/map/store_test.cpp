/*
 * Checks how map files are opened, upgraded or refused, and how their connections are cached by
 * key. The tests prepare a file with a bare SQLite handle, a plain stream or map_record, then go
 * through open or a map command and look at the error text, the tables, the files on disk and the
 * number of cached entries. A connection is cached only once opening has succeeded, and it then
 * stays until close_map. The last test covers a lock left poisoned by an exception.
 */
#include <sqlite3.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"
#include "map/store.hpp"

namespace map::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// The edges table as files written before assumed exits existed have it.
const char* const old_schema =
    "CREATE TABLE rooms (area TEXT NOT NULL DEFAULT '', id TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',"
    " environment TEXT NOT NULL DEFAULT '', desc TEXT NOT NULL DEFAULT '', x INTEGER NOT NULL DEFAULT 0,"
    " y INTEGER NOT NULL DEFAULT 0, z INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (area, id));"
    "CREATE TABLE edges (from_area TEXT NOT NULL, from_id TEXT NOT NULL, dir TEXT NOT NULL,"
    " to_area TEXT NOT NULL, to_id TEXT NOT NULL, PRIMARY KEY (from_area, from_id, dir, to_area, to_id));"
    "INSERT INTO rooms (area, id, name, x) VALUES ('A', '1', 'Old', 4), ('A', '2', '', 5);"
    "INSERT INTO edges VALUES ('A', '1', 'e', 'A', '2'), ('A', '2', 'w', 'A', '1');";

// Builds a file without the map code touching it. It returns void because ASSERT macros need that,
// and it closes the handle so that the later open finds no other connection on the file.
void write_file(const fs::path& path, const std::string& script) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, script);
  sqlite3_close(db);
}

using MapStore = MapsTest;

TEST_F(MapStore, OldFileGainsTheAssumedColumnWithEveryExitWalked) {
  // The file must exist before the first db() call, which would otherwise create one with the
  // current schema.
  write_file(dir / "w.db", old_schema);
  // The row reads name, type, not-null flag and default. The default of 0 is what makes the old
  // exits count as walked. "notnull" is quoted because SQLite also knows it as an operator.
  EXPECT_THAT(rows(db(), "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('edges') WHERE name = 'inferred'"),
              ElementsAreArray({"inferred|INTEGER|1|0"}));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 e A/2", "A/2 w A/1"}));
  EXPECT_THAT(rows(db(), "SELECT area, id, name, x FROM rooms ORDER BY id"), ElementsAreArray({"A|1|Old|4", "A|2||5"}));
  // The upgraded file records and assumes like a new one.
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"3", "", "", "", "A"}, "2", "A", "e", std::vector<std::string>{"w"}}).ok());
  // Room 3 listed "w", the opposite of the "e" walked, so the new column is used for the way back
  // while the old exits stay unmarked.
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 e A/2", "A/2 e A/3", "A/2 w A/1", "A/3 w A/2 assumed"}));
}

TEST_F(MapStore, NewFileHasTheSchemaAndWriteAheadLog) {
  sqlite3* map = db();
  EXPECT_THAT(rows(map, "PRAGMA journal_mode"), ElementsAreArray({"wal"}));
  EXPECT_THAT(rows(map, "SELECT name FROM pragma_table_info('rooms')"),
              ElementsAreArray({"area", "id", "name", "environment", "desc", "x", "y", "z"}));
  EXPECT_THAT(rows(map, "SELECT name FROM pragma_table_info('edges')"),
              ElementsAreArray({"from_area", "from_id", "dir", "to_area", "to_id", "inferred"}));
  // Origin 'c' selects indexes made by CREATE INDEX and leaves out the one SQLite makes for the
  // primary key.
  EXPECT_THAT(rows(map, "SELECT name FROM pragma_index_list('edges') WHERE origin = 'c'"), ElementsAreArray({"edges_from"}));
  EXPECT_TRUE(fs::exists(dir / "w.db-wal"));
}

TEST_F(MapStore, ReopeningChangesNothing) {
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"1", "Hall", "", "", "A"}, {}, {}, {}, {}}).ok());
  // The joined SQL of the whole schema would show a table, index or column added by a second
  // opening.
  std::string before = rows(db(), "SELECT group_concat(sql, ';') FROM sqlite_schema").at(0);
  // Drops the cached connection first, so that the direct open below works on a closed file.
  close_map(maps, "w");
  auto reopened = open(dir / "w.db");
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(rows(reopened->get(), "SELECT group_concat(sql, ';') FROM sqlite_schema").at(0), before);
  EXPECT_THAT(rows(reopened->get(), room_rows), ElementsAreArray({"A/1@0,0,0"}));
}

TEST_F(MapStore, OpeningFailuresNameTheirStep) {
  // A plain file stands where a parent folder is needed, so creating the folder fails before
  // SQLite is involved.
  std::ofstream(dir / "plain") << "x";
  auto no_folder = open(dir / "plain" / "Maps" / "w.db");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_THAT(no_folder.error(), StartsWith("could not create the map folder: "));

  // Just the start of the message is compared, so the test does not fix which step rejects a
  // folder.
  fs::create_directories(dir / "folder.db");
  auto is_folder = open(dir / "folder.db");
  ASSERT_FALSE(is_folder.ok());
  EXPECT_THAT(is_folder.error(), StartsWith("could not "));

  // SQLite does not read the header until the first statement, so a file of junk fails while being
  // prepared and not while being opened.
  std::ofstream(dir / "junk.db") << std::string(4096, 'j');
  auto junk = open(dir / "junk.db");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error(), "could not prepare the map: file is not a database");
}

TEST_F(MapStore, FailuresLeaveNothingCachedAndTheDataFolderTextPassesThrough) {
  // The folder lookup fails with a text of its own, which must reach the caller without a prefix.
  Place broken{[](std::string_view) -> base::Result<fs::path> { return base::err("cannot find your Documents folder: no home"); },
               place.legacy_dir};
  auto answer = map_areas(maps, broken, "w");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "cannot find your Documents folder: no home");

  std::ofstream(dir / "junk.db") << std::string(4096, 'j');
  auto junk = map_areas(maps, place, "junk");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error(), "could not prepare the map: file is not a database");
  // Neither failure left an entry, so a later command on the same key tries to open again.
  EXPECT_EQ(maps.lock()->size(), 0u);
}

TEST_F(MapStore, KeysAreComparedByteForByte) {
  // Each key doubles as the room id, so the rows in a file show which keys wrote to it.
  for (const char* key : {"Realm", "realm", "a/b", "a_b"})
    ASSERT_TRUE(map_record(maps, place, {key, Room{key, "", "", "", ""}, {}, {}, {}, {}}).ok()) << key;
  // Four keys give four connections, although two of them share a file.
  EXPECT_EQ(maps.lock()->size(), 4u);
  // Case makes two files; a slash and an underscore make one file under two keys.
  EXPECT_THAT(rows(db("Realm"), "SELECT id FROM rooms"), ElementsAreArray({"Realm"}));
  EXPECT_THAT(rows(db("realm"), "SELECT id FROM rooms"), ElementsAreArray({"realm"}));
  // Both ids appear through one key because both connections wrote to the same file.
  EXPECT_THAT(rows(db("a/b"), "SELECT id FROM rooms ORDER BY id"), ElementsAreArray({"a/b", "a_b"}));
  EXPECT_TRUE(fs::exists(dir / "Realm.db"));
  EXPECT_TRUE(fs::exists(dir / "realm.db"));
  EXPECT_FALSE(fs::exists(dir / "a" / "b.db"));
}

TEST_F(MapStore, ClosedKeyOpensAgainOnItsNextCommand) {
  ASSERT_TRUE(map_record(maps, place, {"w", Room{"1", "", "", "", "A"}, {}, {}, {}, {}}).ok());
  // The result tells whether the key was open, so closing it a second time gives false.
  EXPECT_TRUE(close_map(maps, "w"));
  EXPECT_FALSE(close_map(maps, "w"));
  EXPECT_EQ(maps.lock()->size(), 0u);
  // Closed, the files can go, as deleting a world does.
  fs::remove(dir / "w.db");
  // SQLite normally deletes these two side files when the last connection closes. fs::remove
  // returns false for a missing file instead of throwing, so either state is fine.
  fs::remove(dir / "w.db-wal");
  fs::remove(dir / "w.db-shm");
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  // With the old file gone, the command creates an empty map and finds no areas.
  EXPECT_EQ(*names, "[]");
}

TEST_F(MapStore, FailedBodyLeavesTheConnectionCached) {
  exec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON rooms BEGIN SELECT RAISE(ABORT, 'refused'); END;"
             "INSERT INTO rooms (area, id) VALUES ('A', '1');");
  // The trigger fires on updates alone, so the room could be inserted, but the relabel is refused
  // with the trigger's message.
  auto failed = map_relabel(maps, place, {"w", "A", "1", "B"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "refused");
  // Unlike a failed opening, a failed statement keeps the connection, and the area is still "A"
  // afterwards.
  EXPECT_EQ(maps.lock()->size(), 1u);
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, "[\"A\"]");
}

// Binary mode avoids newline translation, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MapStore, FileWithCodeOfItsOwnIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    const char* code;
  };
  // The trigger would add a row of its own to each insert, and the view never runs out of rows.
  const Case cases[] = {
      {"trigger", "CREATE TRIGGER grow AFTER INSERT ON rooms BEGIN"
                  " INSERT INTO rooms (area, id) VALUES ('theirs', NEW.id || '+'); END;"},
      {"view", "CREATE VIEW endless AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r;"},
  };
  for (const Case& c : cases) {
    // The old schema makes the byte comparison stronger: adding the inferred column before
    // refusing would change the file.
    write_file(dir / "Trap.db", std::string(old_schema) + c.code);
    // Beside it, an older folder that must not be imported into it either.
    fs::create_directories(dir / "Trap");
    std::ofstream(dir / "Trap" / "a.json") << R"({"area":"A","rooms":{"1":{"id":"1"}}})";
    const std::string before = bytes_of(dir / "Trap.db");
    // The message gives just the last folder and the file name, not the full path.
    const std::string refused =
        "This map file holds code of its own and was not opened: " + dir.filename().string() + "/Trap.db.";

    // Four different commands must give the same refusal. Since nothing is cached, each one opens
    // and checks the file again.
    EXPECT_EQ(map_areas(maps, place, "Trap").error(), refused) << c.what;
    EXPECT_EQ(map_record(maps, place, {"Trap", Room{"2", "", "", "", "A"}, "1", "A", "e", {}}).error(), refused) << c.what;
    EXPECT_EQ(map_area(maps, place, {"Trap", "A"}).error(), refused) << c.what;
    EXPECT_EQ(map_path(maps, place, {"Trap", "A", "1", "A", "2"}).error(), refused) << c.what;
    EXPECT_EQ(maps.lock()->size(), 0u) << c.what;
    EXPECT_EQ(bytes_of(dir / "Trap.db"), before) << c.what;
    // No write-ahead log may appear, so the refusal has to come before the journal mode is
    // switched.
    EXPECT_FALSE(fs::exists(dir / "Trap.db-wal")) << c.what;
    EXPECT_TRUE(fs::exists(dir / "Trap" / "a.json")) << c.what;
    // The next case creates the same tables under the same name, which would fail if this file
    // remained.
    fs::remove(dir / "Trap.db");
  }
  // The player's own maps, whose connections add triggers of their own only to their temporary
  // schema, open as before.
  ASSERT_TRUE(map_record(maps, place, {"own", Room{"1", "", "", "", "A"}, {}, {}, {}, {}}).ok());
  // Closing forces the next command to open the file again, so a file written by the map code
  // itself also passes the check.
  close_map(maps, "own");
  auto again = map_areas(maps, place, "own");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "[\"A\"]");
}

TEST(MapLock, PoisonedLockPanics) {
  base::Locked<Databases> poisoned{"maps"};
  try {
    // The guard is destroyed while the exception unwinds, and that marks the lock as poisoned.
    auto guard = poisoned.lock();
    throw std::runtime_error("a command body failed badly");
  } catch (const std::runtime_error&) {
  }
  // Both lookups return an error that should not surface, because taking the lock panics first.
  Place nowhere{[](std::string_view) -> base::Result<fs::path> { return base::err("unused"); },
                [](std::string_view) -> base::Result<fs::path> { return base::err("unused"); }};
  try {
    map::map_areas(poisoned, nowhere, "w", [](base::Result<std::string>) {});
    FAIL() << "no panic";
  } catch (const base::Panic& panic) {
    // The text starts with the name given to the Locked object above.
    EXPECT_STREQ(panic.what(), "maps poisoned");
  }
}

}  // namespace
}  // namespace map::testing
