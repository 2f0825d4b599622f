#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "map/commands.hpp"
#include "logs/log.hpp"
#include "map/legacy.hpp"
#include "logs/temp_folder.hpp"

namespace map::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

using Files = std::vector<std::pair<std::string, std::string>>;

void write(const fs::path& folder, const Files& files) {
  fs::create_directories(folder);
  for (const auto& [name, text] : files) {
    if (name.back() == '/') {
      fs::create_directories(folder / name);
      continue;
    }
    std::ofstream(folder / name, std::ios::binary) << text;
  }
}

void write_file(const fs::path& path, const std::string& script) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, script);
  sqlite3_close(db);
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

struct ImportCase {
  const char* name;
  Files files;
  std::vector<std::string> rooms;
  std::vector<std::string> edges;
  std::vector<std::string> kept_aside;  // what lands in "<slug>.unreadable"
};

const ImportCase import_cases[] = {
    {"ObjectForm",
     {{"Town.json",
       R"({"area":"Town","extra":[1,{"x":null}],"rooms":{"k1":{"id":"1","name":"Gate","x":1,"y":-2,"z":3,"more":true},)"
       R"("k2":{"id":"2","area":"Elsewhere"}},"edges":[{"from":"1","to":"2","dir":"n","toArea":"Elsewhere"},)"
       R"({"from":"1","to":"3","dir":"e"},{"from":"1","to":"4","dir":"w","toArea":null},)"
       R"({"from":"1","to":"5","dir":"s","toArea":""},{"from":"1","to":"3","dir":"e","toArea":"Town"}]})"}},
     {"Elsewhere/2@0,0,0", "Town/1@1,-2,3"},
     {"Town/1 e Town/3", "Town/1 n Elsewhere/2", "Town/1 s /5", "Town/1 w Town/4"},
     {}},
    {"ArrayForm",
     {{"cave.json", R"(["Cave",{"a":["c1","Hole","dark","deep","",5,6,7],"b":["c2"]},[["c1","c2","d"],["c1","c3","u","Up"]]])"},
      {"short.json", R"(["Short"])"}},
     {"Cave/c1@5,6,7", "Cave/c2@0,0,0"},
     {"Cave/c1 d Cave/c2", "Cave/c1 u Up/c3"},
     {}},
    {"RoomKeyPlaysNoPartAndARepeatedKeyKeepsTheLaterRoom",
     {{"a.json", R"({"area":"A","rooms":{"x":{"id":"y"},"k":{"id":"1"},"k":{"id":"2"}}})"}},
     {"A/2@0,0,0", "A/y@0,0,0"},
     {},
     {}},
    {"OnlyLowerCaseJsonExtensionCounts",
     {{"Upper.JSON", R"({"rooms":{"k":{"id":"up"}}})"},
      {".json", R"({"rooms":{"k":{"id":"hidden"}}})"},
      {"notes.txt", "not a map"},
      {"sub.json/", ""},
      {"mixed.Json", R"({"rooms":{"k":{"id":"mixed"}}})"},
      {"ok.json", R"({"rooms":{"k":{"id":"ok"}}})"}},
     {"/ok@0,0,0"},
     {},
     {}},
    {"UnreadableFilesAreKeptAside",
     {{"good.json", R"({"area":"G","rooms":{"k":{"id":"1"}}})"},
      {"cut.json", R"({"area":"G","rooms":)"},
      {"twice.json", R"({"area":"G","area":"H"})"},
      {"nodir.json", R"({"area":"G","rooms":{"k":{"id":"lost"}},"edges":[{"from":"1","to":"2"}]})"},
      {"nullarea.json", R"({"area":null})"},
      {"nullname.json", R"({"rooms":{"k":{"id":"1","name":null}}})"},
      {"noid.json", R"({"rooms":{"k":{"name":"x"}}})"},
      {"latin1.json", "{\"area\":\"Caf\xe9\"}"},
      {"trailing.json", "{} x"},
      {"fraction.json", R"({"rooms":{"k":{"id":"1","x":1.5}}})"},
      {"longroom.json", R"({"rooms":{"k":["1","","","","",0,0,0,9]}})"},
      {"shortedge.json", R"({"edges":[["1","2"]]})"}},
     {"G/1@0,0,0"},
     {},
     {"cut.json", "fraction.json", "latin1.json", "longroom.json", "nodir.json", "noid.json", "nullarea.json",
      "nullname.json", "shortedge.json", "trailing.json", "twice.json"}},
    {"EmptyFolder", {}, {}, {}, {}},
    {"EmptyObject", {{"e.json", "{}"}, {"ws.json", " \n{ }\n "}}, {}, {}, {}},
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class Importing : public MapsTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(Importing, ReadsTheFolderOnceAndRemovesIt) {
  write(dir / "w", GetParam().files);
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray(GetParam().rooms));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(GetParam().edges));
  EXPECT_THAT(rows(db(), "SELECT DISTINCT inferred FROM edges"), ::testing::Each("0"));
  EXPECT_FALSE(fs::exists(dir / "w"));
  EXPECT_FALSE(fs::exists(dir / "w.imported"));
  EXPECT_THAT(listing(dir / "w.unreadable"), UnorderedElementsAreArray(GetParam().kept_aside));
  for (const std::string& name : GetParam().kept_aside) {
    auto original = std::find_if(GetParam().files.begin(), GetParam().files.end(), [&](const auto& f) { return f.first == name; });
    std::ifstream in(dir / "w.unreadable" / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original->second) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Map, Importing, ::testing::ValuesIn(import_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapLegacyReader, CountsRoomsOfReadableFiles) {
  fs::path folder = fresh_dir("legacy");
  write(folder, {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1"},"2":{"id":"2","area":"B"}}})"},
                 {"b.json", R"({"rooms":{"1":{"id":"1"}}})"},
                 {"bad.json", "nope"}});
  auto connection = open(folder / "m.db");
  ASSERT_TRUE(connection.ok()) << connection.error();
  auto imported = migrate_json(connection->get(), folder);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(imported->rooms, 3u);
  ASSERT_EQ(imported->unreadable.size(), 1u);
  EXPECT_EQ(imported->unreadable[0].filename(), "bad.json");
  // A FIFO would block the import and a link to a device would never end: both are unreadable.
  for (const auto kind : {testing_support::OddFile::fifo, testing_support::OddFile::link_to_endless_device}) {
    testing_support::put_odd_file(folder / "odd.json", kind);
    auto odd = testing_support::returns_promptly(folder / "odd.json",
                                                 [&] { return migrate_json(connection->get(), folder); });
    ASSERT_TRUE(odd && odd->ok()) << testing_support::name_of(kind);
    EXPECT_EQ((*odd)->unreadable.size(), 2u) << testing_support::name_of(kind);
  }
  fs::remove(folder / "odd.json");
  auto missing = migrate_json(connection->get(), folder / "absent");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->rooms, 0u);
  fs::remove_all(folder);
}

TEST(MapLegacyReader, ErrorsSayWhatAndWhere) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"area":"A","area":"B"})", "duplicate field `area` at line 1 column "},
      {R"({"rooms":{"k":{"name":"x"}}})", "missing field `id` at line 1 column "},
      {R"({"edges":[{"from":"1","to":"2"}]})", "missing field `dir` at line 1 column "},
      {R"({"area":null})", "invalid type: null, expected a string at line 1 column "},
  };
  for (const auto& [text, message] : cases) {
    auto file = read_area_file(text);
    ASSERT_FALSE(file.ok()) << text;
    EXPECT_THAT(file.error(), ::testing::StartsWith(message)) << text;
  }
}

using MapLegacy = MapsTest;

TEST_F(MapLegacy, PlainFileInPlaceOfTheFolderIsLeftAlone) {
  std::ofstream(dir / "w") << R"({"rooms":{"k":{"id":"1"}}})";
  ASSERT_TRUE(map_areas(maps, place, "w").ok());
  EXPECT_THAT(rows(db(), room_rows), IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(dir / "w"));
}

TEST_F(MapLegacy, FailedFileLeavesNoRowsKeepsTheFolderAndTheRetryWritesNoDuplicates) {
  // A file whose table refuses one room: a failure part way through the second area file.
  write_file(dir / "w.db",
             "CREATE TABLE rooms (area TEXT NOT NULL DEFAULT '', id TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',"
             " environment TEXT NOT NULL DEFAULT '', desc TEXT NOT NULL DEFAULT '', x INTEGER NOT NULL DEFAULT 0,"
             " y INTEGER NOT NULL DEFAULT 0, z INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (area, id), CHECK (id <> 'bad'));");
  write(dir / "w", {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1"},"2":{"id":"2"}},"edges":[["1","2","n"]]})"},
                    {"b.json", R"({"area":"B","rooms":{"3":{"id":"3"},"4":{"id":"bad"}},"edges":[["3","1","e","A"]]})"}});

  auto failed = map_areas(maps, place, "w");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "CHECK constraint failed: id <> 'bad'");
  EXPECT_EQ(maps.lock()->size(), 0u);
  EXPECT_TRUE(fs::exists(dir / "w" / "b.json"));
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray({"A/1@0,0,0", "A/2@0,0,0"}));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 n A/2"}));
  close_map(maps, "w");

  write(dir / "w", {{"b.json", R"({"area":"B","rooms":{"3":{"id":"3"},"4":{"id":"4"}},"edges":[["3","1","e","A"]]})"}});
  auto retried = map_areas(maps, place, "w");
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(*retried, "[\"A\",\"B\"]");
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray({"A/1@0,0,0", "A/2@0,0,0", "B/3@0,0,0", "B/4@0,0,0"}));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 n A/2", "B/3 e A/1"}));
  EXPECT_FALSE(fs::exists(dir / "w"));
}

// Another program's write transaction on the map file holds an import at its first area file for as
// long as it lasts: the import is running, and stays so, until the test lets it go.
struct HeldFile {
  explicit HeldFile(const fs::path& file) {
    EXPECT_TRUE(open(file).ok());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, "BEGIN IMMEDIATE");
  }
  void release() {
    if (!db) return;
    exec(db, "COMMIT");
    sqlite3_close(db);
    db = nullptr;
  }
  ~HeldFile() { release(); }
  sqlite3* db = nullptr;
};

struct Waiting {
  std::promise<base::Result<std::string>> promise;
  std::future<base::Result<std::string>> answer = promise.get_future();
  Answer callback() {
    return [this](base::Result<std::string> out) { promise.set_value(std::move(out)); };
  }
  bool answered() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

const Files two_areas = {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1"},"2":{"id":"2"}},"edges":[["1","2","n"]]})"},
                         {"b.json", R"({"area":"B","rooms":{"3":{"id":"3"}},"edges":[["3","1","e","A"]]})"}};

TEST_F(MapLegacy, ImportRunsInTheBackgroundAndOnlyItsOwnMapWaits) {
  write(dir / "w", two_areas);
  HeldFile held(dir / "w.db");
  Waiting areas, record;
  map::map_areas(maps, place, "w", areas.callback());
  map::map_record(maps, place, {"w", Room{"9", "", "", "", "C"}, {}, {}, {}, {}}, record.callback());

  // The import has started and cannot end while the file is held: both commands wait behind it.
  EXPECT_EQ(map_importing(maps, place, "w").value(), "0");
  EXPECT_FALSE(areas.answered());
  EXPECT_FALSE(record.answered());
  // Every other map answers at once, and so does the question of how far the import is.
  auto other = map_record(maps, place, {"other", Room{"1", "", "", "", "X"}, {}, {}, {}, {}});
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(map_importing(maps, place, "other").value(), "null");

  held.release();
  auto listed = areas.answer.get();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(*listed, "[\"A\",\"B\"]") << "the commands run in their order, after the import";
  auto recorded = record.answer.get();
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  EXPECT_EQ(*recorded, "\"C\"");
  EXPECT_EQ(map_importing(maps, place, "w").value(), "null");
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray({"A/1@0,0,0", "A/2@0,0,0", "B/3@0,0,0", "C/9@0,0,0"}));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 n A/2", "B/3 e A/1"}));
  EXPECT_FALSE(fs::exists(dir / "w"));
}

TEST_F(MapLegacy, StoppedImportKeepsTheFolderAndTheNextOneEndsWithTheSameMap) {
  write(dir / "straight", two_areas);
  ASSERT_TRUE(map_areas(maps, place, "straight").ok());
  const auto straight_rooms = rows(db("straight"), room_rows);
  const auto straight_edges = rows(db("straight"), edge_rows);

  write(dir / "w", two_areas);
  Waiting areas;
  {
    HeldFile held(dir / "w.db");
    auto running = std::make_unique<Databases>();
    {
      base::Locked<Databases> quitting{"maps", std::move(*running)};
      map::map_areas(quitting, place, "w", areas.callback());
      EXPECT_EQ(map_importing(quitting, place, "w").value(), "0");
    }  // the program quits while the import waits
  }
  auto stopped = areas.answer.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "The import of the old map was stopped.");
  EXPECT_TRUE(fs::exists(dir / "w" / "a.json"));

  auto again = map_areas(maps, place, "w");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(rows(db(), room_rows), straight_rooms);
  EXPECT_EQ(rows(db(), edge_rows), straight_edges);
  EXPECT_FALSE(fs::exists(dir / "w"));
}

// Root may remove anything but what is marked immutable.
bool set_immutable(const fs::path& folder, bool on) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(MapLegacy, FolderThatCannotBeRemovedIsRenamed) {
  write(dir / "w", {{"a.json", R"({"rooms":{"1":{"id":"1"}}})"}, {"stuck/", ""}});
  std::ofstream(dir / "w" / "stuck" / "f") << "x";
  if (!set_immutable(dir / "w" / "stuck", true)) GTEST_SKIP() << "this file system cannot pin a folder";
  auto names = map_areas(maps, place, "w");
  EXPECT_TRUE(set_immutable(dir / "w.imported" / "stuck", false));
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_FALSE(fs::exists(dir / "w"));
  EXPECT_TRUE(fs::exists(dir / "w.imported" / "stuck" / "f"));
  EXPECT_THAT(rows(db(), "PRAGMA user_version"), ElementsAreArray({"0"}));
}

TEST_F(MapLegacy, FolderThatCannotBeMovedMarksTheFileAndIsNeverImportedAgain) {
  write(dir / "w", {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1","name":"Old"}}})"}, {"bad.json", "{"}});
  if (!set_immutable(dir / "w", true)) GTEST_SKIP() << "this file system cannot pin a folder";
  auto first = map_areas(maps, place, "w");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(fs::exists(dir / "w" / "a.json"));
  EXPECT_TRUE(fs::exists(dir / "w" / "bad.json"));
  EXPECT_THAT(rows(db(), "PRAGMA user_version"), ElementsAreArray({"1"}));
  EXPECT_FALSE(fs::exists(dir / "w.unreadable"));

  // Newer data, then a fresh process: the old folder must not overwrite it.
  exec(db(), "UPDATE rooms SET name = 'New'");
  close_map(maps, "w");
  auto again = map_areas(maps, place, "w");
  EXPECT_TRUE(set_immutable(dir / "w", false));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_THAT(rows(db(), "SELECT name FROM rooms"), ElementsAreArray({"New"}));
}

TEST_F(MapLegacy, RenamedAsideNamesDoNotOverwriteEarlierOnes) {
  write(dir / "w.unreadable", {{"bad.json", "earlier"}});
  write(dir / "w", {{"bad.json", "later"}});
  ASSERT_TRUE(map_areas(maps, place, "w").ok());
  EXPECT_THAT(listing(dir / "w.unreadable"), UnorderedElementsAreArray({"bad.json", "bad.json.1"}));
  std::ifstream in(dir / "w.unreadable" / "bad.json.1");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "later");
}

// The only test here that installs the process's logging.
TEST_F(MapLegacy, ImportAndKeptFilesAreLogged) {
  ::setenv("NO_COLOR", "1", 1);
  ::unsetenv("BRASK_LOG");
  ::testing::internal::CaptureStdout();
  logs::init(std::nullopt, "info");
  write(dir / "w", {{"a.json", R"({"rooms":{"1":{"id":"1"},"2":{"id":"2"}}})"}, {"bad.json", "{"}, {"worse.json", "["}});
  ASSERT_TRUE(map_areas(maps, place, "w").ok());
  logs::installed()->flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("brask::map: migrated a map from the previous format rooms=2"));
  EXPECT_THAT(out, ::testing::HasSubstr("kept unreadable files of a previous-format map aside"));
  EXPECT_THAT(out, ::testing::HasSubstr("files=2"));
}

}  // namespace
}  // namespace map::testing
