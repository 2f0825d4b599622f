/*
 * Imports folders of old JSON area files into SQLite maps and checks the rows, what becomes of the
 * folder, and the answers given meanwhile. Most tests write a folder named after the map's key and
 * then send that key's first command, which starts the import and is answered after it. Tests that
 * need an import caught midway block it with another connection's write transaction or with a hook
 * at one of its steps, and collect the answers through callbacks. Such a block has to be let go,
 * or the import stopped, before the test waits for an answer. Connections are closed before a map
 * is opened afresh or its folder is listed for leftovers.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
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

// A name ending in a slash makes an empty folder instead of a file, so names must not be empty. An
// existing file of the same name is overwritten, which the retry test uses to repair a broken area
// file.
void write(const fs::path& folder, const Files& files) {
  fs::create_directories(folder);
  for (const auto& [name, text] : files) {
    if (name.back() == '/') {
      fs::create_directories(folder / name);
      continue;
    }
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the text is in the file before an import reads it.
    std::ofstream(folder / name, std::ios::binary) << text;
  }
}

// A failed ASSERT leaves this helper but not the test that called it. The connection is closed
// again so that it holds no lock when the map is opened.
void write_file(const fs::path& path, const std::string& script) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, script);
  sqlite3_close(db);
}

// A folder that does not exist gives an empty list, so a test can expect nothing in it without
// first asking whether it is there. The order is whatever the file system yields; callers sort or
// compare without order.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

// One folder and the state expected after its import. The rooms and edges are in the sorted text
// form of the fixture's queries.
struct ImportCase {
  const char* name;
  Files files;
  std::vector<std::string> rooms;
  std::vector<std::string> edges;
  std::vector<std::string> kept_aside;  // what lands in "<slug>.unreadable"
};

// In ObjectForm an exit without toArea, or with null, stays in the file's area, while an empty
// string is an area of its own and prints as "/5". The exit east to 3 is given twice, once with
// its area spelled out, and is stored once. In the case of unreadable files, nodir.json holds a
// sound room "lost" that must not appear: one bad exit refuses the whole file, not just that exit.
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

// The fixture's map_areas waits for its answer, so the import is over by the time the rows and
// folders are looked at.
TEST_P(Importing, ReadsTheFolderOnceAndRemovesIt) {
  // The folder is made even for an empty list of files, which is what the EmptyFolder case needs.
  write(dir / "w", GetParam().files);
  auto names = map_areas(maps, place, "w");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray(GetParam().rooms));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray(GetParam().edges));
  // Each also holds for an empty result, so cases without exits pass. Imported exits count as
  // walked, never as assumed.
  EXPECT_THAT(rows(db(), "SELECT DISTINCT inferred FROM edges"), ::testing::Each("0"));
  EXPECT_FALSE(fs::exists(dir / "w"));
  EXPECT_FALSE(fs::exists(dir / "w.imported"));
  EXPECT_THAT(listing(dir / "w.unreadable"), UnorderedElementsAreArray(GetParam().kept_aside));
  for (const std::string& name : GetParam().kept_aside) {
    // The result is used without a check against end(), so each name in kept_aside must also be
    // among the case's files.
    auto original = std::find_if(GetParam().files.begin(), GetParam().files.end(), [&](const auto& f) { return f.first == name; });
    std::ifstream in(dir / "w.unreadable" / name, std::ios::binary);
    // The kept file must match byte for byte, including the one whose text is not valid UTF-8.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original->second) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Map, Importing, ::testing::ValuesIn(import_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the reader directly on an open connection, without the cache or a command. The total is 2
// rooms from a.json, one of them in area B, and 1 from b.json; bad.json adds none.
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
    // The direct call leaves the folder's files where they are, so bad.json is found again on each
    // pass and the odd file makes two.
    EXPECT_EQ((*odd)->unreadable.size(), 2u) << testing_support::name_of(kind);
  }
  fs::remove(folder / "odd.json");
  // A folder that is not there is an import of nothing, not an error.
  auto missing = migrate_json(connection->get(), folder / "absent");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->rooms, 0u);
  fs::remove_all(folder);
}

TEST(MapLegacyReader, ErrorsSayWhatAndWhere) {
  // Each expected text stops before the column number, and the comparison is by prefix, so the
  // exact column is left open.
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

// The command still succeeds and the map is empty, even though the file's content would be a valid
// area.
TEST_F(MapLegacy, PlainFileInPlaceOfTheFolderIsLeftAlone) {
  std::ofstream(dir / "w") << R"({"rooms":{"k":{"id":"1"}}})";
  ASSERT_TRUE(map_areas(maps, place, "w").ok());
  EXPECT_THAT(rows(db(), room_rows), IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(dir / "w"));
}

// Each area file is stored as a whole or not at all: a.json's rooms and exit are there after the
// failure, while room 3, which precedes the refused room in b.json, is not.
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
  // The failed map is not left in the cache, so a later command opens it anew instead of using a
  // half-imported one.
  EXPECT_EQ(maps.lock()->size(), 0u);
  EXPECT_TRUE(fs::exists(dir / "w" / "b.json"));
  EXPECT_THAT(rows(db(), room_rows), ElementsAreArray({"A/1@0,0,0", "A/2@0,0,0"}));
  EXPECT_THAT(rows(db(), edge_rows), ElementsAreArray({"A/1 n A/2"}));
  // The db() calls above cached a connection that left the folder alone. Closing it makes the next
  // command open the map again and import.
  close_map(maps, "w");

  // Replaces b.json with a version the table accepts. The rows of area A are already stored from
  // the first attempt and must still appear once.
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
  // The first open makes the map file and is closed at once, so what blocks the import is the lock
  // and not a missing file. BEGIN IMMEDIATE takes the write lock straight away; a plain BEGIN
  // would take none until its first write.
  explicit HeldFile(const fs::path& file) {
    EXPECT_TRUE(open(file).ok());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, "BEGIN IMMEDIATE");
  }
  // Clearing the pointer makes a second call harmless, so a test may release early and the
  // destructor can still run.
  void release() {
    if (!db) return;
    exec(db, "COMMIT");
    sqlite3_close(db);
    db = nullptr;
  }
  ~HeldFile() { release(); }
  sqlite3* db = nullptr;
};

// Takes one answer from a command that calls back. The callback keeps a pointer to this object, so
// the object must stay in place until the answer has come, and one object serves one command
// because a promise can be set once. The future is initialised from the promise, so the promise
// has to be declared first.
struct Waiting {
  std::promise<base::Result<std::string>> promise;
  std::future<base::Result<std::string>> answer = promise.get_future();
  Answer callback() {
    return [this](base::Result<std::string> out) { promise.set_value(std::move(out)); };
  }
  // A wait of zero only looks and leaves the answer to be fetched. It must not be called after
  // get(), which empties the future.
  bool answered() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

const Files two_areas = {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1"},"2":{"id":"2"}},"edges":[["1","2","n"]]})"},
                         {"b.json", R"({"area":"B","rooms":{"3":{"id":"3"}},"edges":[["3","1","e","A"]]})"}};

// The commands are called as map:: to get the callback form. The fixture's wrappers of the same
// names wait for the answer, and here that would never come, as the same thread has yet to release
// the file.
TEST_F(MapLegacy, ImportRunsInTheBackgroundAndOnlyItsOwnMapWaits) {
  write(dir / "w", two_areas);
  HeldFile held(dir / "w.db");
  Waiting areas, record;
  map::map_areas(maps, place, "w", areas.callback());
  // Records a room in a third area, C. If this ran before the listing, the first answer would name
  // C too.
  map::map_record(maps, place, {"w", Room{"9", "", "", "", "C"}, {}, {}, {}, {}}, record.callback());

  // The import has started and cannot end while the file is held: both commands wait behind it.
  EXPECT_EQ(map_importing(maps, place, "w").value(), "0");
  EXPECT_FALSE(areas.answered());
  EXPECT_FALSE(record.answered());
  // Every other map answers at once, and so does the question of how far the import is.
  auto other = map_record(maps, place, {"other", Room{"1", "", "", "", "X"}, {}, {}, {}, {}});
  ASSERT_TRUE(other.ok()) << other.error();
  // A map with no import under way answers "null"; a running import answers with a number, the "0"
  // above.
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

// An uninterrupted import of the same files under another key supplies the rows to compare with,
// so the expected state is not written out by hand.
TEST_F(MapLegacy, StoppedImportKeepsTheFolderAndTheNextOneEndsWithTheSameMap) {
  write(dir / "straight", two_areas);
  ASSERT_TRUE(map_areas(maps, place, "straight").ok());
  const auto straight_rooms = rows(db("straight"), room_rows);
  const auto straight_edges = rows(db("straight"), edge_rows);

  write(dir / "w", two_areas);
  // Declared outside both scopes because the callback may still write to it while the cache is
  // being destroyed.
  Waiting areas;
  {
    // Declared before the cache and so destroyed after it: the file is still locked when the
    // import is told to stop, and the import cannot slip through to its end instead.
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

  // Uses the fixture's own cache, which knows nothing of the stopped run and starts from the files
  // on disk.
  auto again = map_areas(maps, place, "w");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(rows(db(), room_rows), straight_rooms);
  EXPECT_EQ(rows(db(), edge_rows), straight_edges);
  EXPECT_FALSE(fs::exists(dir / "w"));
}

// Holds an import at one of its steps (the nth time it is reached) until the test lets it go or the
// import is asked to stop.
class Gate {
 public:
  // The count starts at 1 and covers this step alone; with 0 the gate would never hold.
  Gate(ImportStep at, int nth) : at_(at), nth_(nth) {}
  StepHook hook() {
    // The hook points back to this gate, so the gate must outlive the import that calls it.
    return [this](ImportStep step, const std::atomic<bool>& stop) {
      std::unique_lock lock(mutex_);
      // The order of the two tests matters: other steps leave by the first and are not counted.
      // With nth 1, the first matching step is held, the second raises the count to 2 and passes,
      // so a gate holds once at most.
      if (step != at_ || ++seen_ != nth_) return;
      reached_ = true;
      changed_.notify_all();
      // The stop flag is SQLite's, which tells no one: it is looked at again every millisecond.
      while (!released_ && !stop.load()) changed_.wait_for(lock, std::chrono::milliseconds(1));
    };
  }
  // Gives false after two minutes, so an import that never gets to the step fails the test instead
  // of hanging it. The predicate also covers a step reached before this call.
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return reached_; });
  }
  // May come before the step is reached: the flag stays set, and a later arrival does not wait.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards the count and both flags, which the test and the import use from different threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  ImportStep at_;
  int nth_;
  int seen_ = 0;
  bool reached_ = false, released_ = false;
};

// Three areas of forty rooms: a folder whose import can be caught before, inside and between areas.
Files three_areas() {
  // The room ids 0 to 39 are the same in the three areas, so the rooms stay apart by area alone
  // and a mix-up of areas would lower the total.
  Files files;
  for (const char* area : {"A", "B", "C"}) {
    std::string text = std::string(R"({"area":")") + area + R"(","rooms":{)";
    // The comma goes before each room but the first, giving "0":{"id":"0"},"1":{"id":"1"} and so
    // on; the two braces added below close the rooms and the file.
    for (int i = 0; i < 40; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + R"(":{"id":")" + std::to_string(i) + "\"}";
    files.push_back({std::string(area) + ".json", text + "}}"});
  }
  return files;
}
// 3 areas of 40 rooms; it has to change together with the loops above.
constexpr int three_areas_rooms = 120;

// For comparisons in order, since a directory is listed in no fixed order.
std::vector<std::string> sorted_listing(const fs::path& folder) {
  auto names = listing(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// Opens read-only so that a missing file is not created by the check; it gives -1 then, which no
// expected count equals.
long long rooms_in(const fs::path& file) {
  sqlite3* db = nullptr;
  long long count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    auto counted = rows(db, "SELECT count(*) FROM rooms");
    if (counted.size() == 1) count = std::stoll(counted[0]);
  }
  // Reached after a failed open too, because SQLite usually hands back a handle even then and it
  // has to be closed.
  sqlite3_close(db);
  return count;
}

// What renaming or deleting a world does to its map, as the worlds' commands do it: the map is
// released (its import stopped and waited for, its connections closed), and only then do its files
// move or go.
void rename_map(base::Locked<Databases>& maps, const fs::path& dir, const std::string& from, const std::string& to) {
  // If the release fails, the helper returns here and no file is moved under an open connection.
  ASSERT_TRUE(release_file(maps, MapFile::of(dir / (from + ".db"))));
  // The -wal and -shm files are SQLite's companions of the map file. The first may hold committed
  // rows, so it has to travel with the .db. The empty suffix is the old folder itself, which takes
  // the new key's name and is found by that key's next command.
  for (const char* suffix : {".db", ".db-wal", ".db-shm", ""})
    if (fs::exists(dir / (from + suffix))) fs::rename(dir / (from + suffix), dir / (to + suffix));
}
void delete_map(base::Locked<Databases>& maps, const fs::path& dir, const std::string& key) {
  ASSERT_TRUE(release_file(maps, MapFile::of(dir / (key + ".db"))));
  // Removing a path that does not exist is no error, so no check is needed here, unlike in the
  // rename.
  for (const char* suffix : {".db", ".db-wal", ".db-shm", ""}) fs::remove_all(dir / (key + suffix));
}

// The values index event_names in the test below, so the order of the two must agree.
enum class Event { rename, remove, quit, second_command };
// Indexes moment_names in the same way.
enum class Moment { before_start, first_area, between_areas, after_end };

struct Interleaving {
  Event event;
  Moment moment;
  bool first_answered_ok;  // the first command's answer: done, or "The import of the old map was stopped."
  std::vector<std::string> maps_folder;  // afterwards, every connection closed
  const char* counted;                   // the map file whose rooms are counted, if any
  // Compared only when a map file is named above.
  long long rooms;
};

// Rename, delete, quit and a second command, each at every moment of an import that matters.
// Nothing is lost, nothing is left behind, and nothing is answered as done that was not.
TEST(MapLegacyInterleaving, EveryEventAtEveryMomentLosesNothingAndLeavesNothing) {
  const int all = three_areas_rooms;
  // The totals include the follow-up command. A rename during the first area, for example, answers
  // the first command as stopped, and the command for "v" then imports the rest: 120 rooms in v.db
  // and no folder left. The second command adds room 9 in area Z, hence 121.
  const Interleaving table[] = {
      {Event::rename, Moment::before_start, false, {"v.db"}, "v.db", all},
      {Event::rename, Moment::first_area, false, {"v.db"}, "v.db", all},
      {Event::rename, Moment::between_areas, false, {"v.db"}, "v.db", all},
      {Event::rename, Moment::after_end, true, {"v.db"}, "v.db", all},
      {Event::remove, Moment::before_start, false, {}, nullptr, 0},
      {Event::remove, Moment::first_area, false, {}, nullptr, 0},
      {Event::remove, Moment::between_areas, false, {}, nullptr, 0},
      {Event::remove, Moment::after_end, true, {}, nullptr, 0},
      {Event::quit, Moment::before_start, false, {"w.db"}, "w.db", all},
      {Event::quit, Moment::first_area, false, {"w.db"}, "w.db", all},
      {Event::quit, Moment::between_areas, false, {"w.db"}, "w.db", all},
      {Event::quit, Moment::after_end, true, {"w.db"}, "w.db", all},
      {Event::second_command, Moment::before_start, true, {"w.db"}, "w.db", all + 1},
      {Event::second_command, Moment::first_area, true, {"w.db"}, "w.db", all + 1},
      {Event::second_command, Moment::between_areas, true, {"w.db"}, "w.db", all + 1},
      {Event::second_command, Moment::after_end, true, {"w.db"}, "w.db", all + 1},
  };
  const char* event_names[] = {"rename", "delete", "quit", "second command"};
  const char* moment_names[] = {"before the import starts", "during its first area", "between areas", "after it ends"};
  for (const Interleaving& row : table) {
    SCOPED_TRACE(std::string(event_names[int(row.event)]) + " " + moment_names[int(row.moment)]);
    const fs::path dir = fresh_dir("interleave");
    write(dir / "w", three_areas());
    // One gate serves two moments: before_start holds at the opening step, between_areas once the
    // first area is written. For the other two moments the hook is not installed and the gate
    // stays unused.
    Gate gate(row.moment == Moment::before_start ? ImportStep::opening : ImportStep::area_written, 1);
    Place place = place_in(dir);
    if (row.moment == Moment::before_start || row.moment == Moment::between_areas) place.import_step = gate.hook();
    // On the heap so that quitting can be played by destroying the cache in the middle of a row.
    auto maps = std::make_unique<base::Locked<Databases>>("maps");
    std::optional<HeldFile> held;
    // The lock has to be taken before the first command, or the import could be over already.
    if (row.moment == Moment::first_area) held.emplace(dir / "w.db");

    Waiting first, second;
    map::map_areas(*maps, place, "w", first.callback());
    if (row.moment == Moment::after_end) {
      // Only waits; the answer is fetched further down, on the path shared by all moments.
      ASSERT_TRUE(first.answer.wait_for(std::chrono::minutes(2)) == std::future_status::ready);
    } else if (row.moment != Moment::first_area) {
      // The first_area moment has no such wait: the locked file keeps the import from ending,
      // however far it has come.
      ASSERT_TRUE(gate.wait_reached());
    }
    if (row.moment != Moment::after_end) {
      EXPECT_FALSE(first.answered());
    }

    // The lock or the gate is still closed here. A rename, delete or quit therefore has to stop a
    // blocked import, as waiting for it to finish would never end.
    switch (row.event) {
      case Event::rename:
        rename_map(*maps, dir, "w", "v");
        break;
      case Event::remove:
        delete_map(*maps, dir, "w");
        break;
      case Event::quit:
        maps.reset();
        break;
      case Event::second_command:
        // Returns without its answer, which cannot come until the gate or the file is let go
        // below.
        map::map_record(*maps, place, {"w", Room{"9", "", "", "", "Z"}, {}, {}, {}, {}}, second.callback());
        break;
    }
    // The other program lets the file go, and the gate opens, once the event is over.
    if (held) held->release();
    // Done for every row; where the gate was never reached or the import was stopped, it changes
    // nothing.
    gate.release();

    auto answered = first.answer.get();
    EXPECT_EQ(answered.ok(), row.first_answered_ok) << (answered.ok() ? *answered : answered.error());
    if (!answered.ok()) {
      EXPECT_EQ(answered.error(), "The import of the old map was stopped.");
    }
    if (row.event == Event::second_command) {
      auto recorded = second.answer.get();
      ASSERT_TRUE(recorded.ok()) << recorded.error();
      EXPECT_EQ(*recorded, "\"Z\"");
    }
    // The next start of the program: a renamed or quit world's next map command imports what is left.
    if (!maps) maps = std::make_unique<base::Locked<Databases>>("maps");
    // A removed world gets no further command, since the check is on what the delete itself left
    // in the folder.
    if (row.event == Event::rename) {
      auto areas = map_areas(*maps, place, "v");
      ASSERT_TRUE(areas.ok()) << areas.error();
      EXPECT_EQ(*areas, "[\"A\",\"B\",\"C\"]");
    } else if (row.event != Event::remove) {
      auto areas = map_areas(*maps, place, "w");
      ASSERT_TRUE(areas.ok()) << areas.error();
    }
    // Closes the connections before the folder is listed, so that SQLite's companion files are
    // gone and the .db stands alone.
    maps.reset();
    EXPECT_THAT(sorted_listing(dir), ElementsAreArray(row.maps_folder));
    if (row.counted) {
      EXPECT_EQ(rooms_in(dir / row.counted), row.rooms);
    }
    fs::remove_all(dir);
  }
}

// A world deleted in the first moments of its first map command, at whatever point its import has
// reached by then, leaves no file behind: the delay only varies the point, the verdict never
// depends on it.
TEST(MapLegacyInterleaving, DeleteSoonAfterTheFirstCommandLeavesNoFile) {
  // The remainder by 7 gives delays of 0 to 6 milliseconds, each used four times.
  for (int round = 0; round < 28; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path dir = fresh_dir("soon");
    write(dir / "w", three_areas());
    const Place place = place_in(dir);
    base::Locked<Databases> maps{"maps"};
    Waiting first;
    map::map_areas(maps, place, "w", first.callback());
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
    delete_map(maps, dir, "w");
    auto answered = first.answer.get();
    // Both outcomes are allowed: the import may have ended before the delete or been stopped by
    // it. Any other error fails the test.
    if (!answered.ok()) {
      EXPECT_EQ(answered.error(), "The import of the old map was stopped.");
    }
    // The whole folder must be empty, so a map file, an old folder or a folder of kept files would
    // each be noticed.
    EXPECT_THAT(listing(dir), IsEmpty());
    fs::remove_all(dir);
  }
}

// A folder emptied under the import (by another program, or a world's rename done by hand) is no
// finished import: the file is not marked, and the files left are imported next time.
TEST_F(MapLegacy, FolderChangedUnderTheImportFailsItAndKeepsTheRest) {
  write(dir / "w", three_areas());
  Gate gate(ImportStep::area_written, 1);
  place.import_step = gate.hook();
  Waiting first;
  map::map_areas(maps, place, "w", first.callback());
  ASSERT_TRUE(gate.wait_reached());
  // Moved out of the import's folder rather than deleted, so that it can be put back for the
  // second attempt.
  fs::rename(dir / "w" / "B.json", dir / "B.json.moved");
  gate.release();
  auto answered = first.answer.get();
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error(), legacy_changed_text);
  EXPECT_TRUE(fs::exists(dir / "w" / "C.json"));
  // A version of 0 means the file carries no mark of a finished import, so the folder will be read
  // again.
  EXPECT_THAT(rows(db(), "PRAGMA user_version"), ElementsAreArray({"0"}));
  // Drops the connection that db() has just cached, so the next command goes through opening and
  // importing.
  close_map(maps, "w");

  // The second import runs without the hook, from start to end.
  place.import_step = {};
  fs::rename(dir / "B.json.moved", dir / "w" / "B.json");
  auto again = map_areas(maps, place, "w");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "[\"A\",\"B\",\"C\"]");
  EXPECT_FALSE(fs::exists(dir / "w"));
}

// An import whose file is gone before it opens it makes no file of its own.
TEST(MapLegacyInterleaving, AnImportNeverMakesTheMapFile) {
  const fs::path dir = fresh_dir("nofile");
  write(dir / "w", three_areas());
  // The caller owns the room counter and the stop flag; here the flag stays false, so the failure
  // does not come from a stop.
  std::atomic<std::size_t> rooms{0};
  std::atomic<bool> stop{false};
  auto imported = import_legacy(dir / "w.db", dir / "w", stop, rooms);
  EXPECT_FALSE(imported.ok());
  // The old folder is the sole entry: no map file was made, and nothing was renamed or set aside.
  EXPECT_THAT(sorted_listing(dir), ElementsAreArray({"w"}));
  fs::remove_all(dir);
}

// Root may remove anything but what is marked immutable.
bool set_immutable(const fs::path& folder, bool on) {
  // The leading colons pick the system call, as the plain name would find the map's own open. A
  // false result, from a file system or a process that cannot set the flag, lets the tests skip
  // themselves.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Changes one bit of the flags just read, so the folder's other attributes are written back as
    // they were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// The inner folder is pinned, so its file cannot be removed, but its parent can still be renamed
// as a whole.
TEST_F(MapLegacy, FolderThatCannotBeRemovedIsRenamed) {
  write(dir / "w", {{"a.json", R"({"rooms":{"1":{"id":"1"}}})"}, {"stuck/", ""}});
  std::ofstream(dir / "w" / "stuck" / "f") << "x";
  // Pinned only after the file is in it, since an immutable folder takes no new entries.
  if (!set_immutable(dir / "w" / "stuck", true)) GTEST_SKIP() << "this file system cannot pin a folder";
  auto names = map_areas(maps, place, "w");
  // Unpinned before the assertion that may end the test, because the fixture could not delete the
  // folder otherwise. The path is the renamed one.
  EXPECT_TRUE(set_immutable(dir / "w.imported" / "stuck", false));
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_FALSE(fs::exists(dir / "w"));
  EXPECT_TRUE(fs::exists(dir / "w.imported" / "stuck" / "f"));
  // No mark is needed, as the folder no longer has the name an import looks for.
  EXPECT_THAT(rows(db(), "PRAGMA user_version"), ElementsAreArray({"0"}));
}

// Here the folder itself is pinned: nothing in it can be removed or moved out, and it cannot be
// renamed. With the folder left in place, the mark in the file is what keeps a later opening from
// importing it again.
TEST_F(MapLegacy, FolderThatCannotBeMovedMarksTheFileAndIsNeverImportedAgain) {
  write(dir / "w", {{"a.json", R"({"area":"A","rooms":{"1":{"id":"1","name":"Old"}}})"}, {"bad.json", "{"}});
  if (!set_immutable(dir / "w", true)) GTEST_SKIP() << "this file system cannot pin a folder";
  auto first = map_areas(maps, place, "w");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(fs::exists(dir / "w" / "a.json"));
  EXPECT_TRUE(fs::exists(dir / "w" / "bad.json"));
  EXPECT_THAT(rows(db(), "PRAGMA user_version"), ElementsAreArray({"1"}));
  // The unreadable file could not be moved either, so no folder for it is left behind.
  EXPECT_FALSE(fs::exists(dir / "w.unreadable"));

  // Newer data, then a fresh process: the old folder must not overwrite it.
  exec(db(), "UPDATE rooms SET name = 'New'");
  close_map(maps, "w");
  auto again = map_areas(maps, place, "w");
  // Comes before the assertion for the same reason as above: a pinned folder would outlive the
  // test.
  EXPECT_TRUE(set_immutable(dir / "w", false));
  ASSERT_TRUE(again.ok()) << again.error();
  // A second import would have brought back "Old" from a.json.
  EXPECT_THAT(rows(db(), "SELECT name FROM rooms"), ElementsAreArray({"New"}));
}

// The name bad.json is already taken in the folder of kept files, so the later one gets a number
// added and both stay.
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
  // Runs after the environment is set and stdout is captured, so that the log's output lands in
  // the captured text and carries no colour codes.
  logs::init(std::nullopt, "info");
  write(dir / "w", {{"a.json", R"({"rooms":{"1":{"id":"1"},"2":{"id":"2"}}})"}, {"bad.json", "{"}, {"worse.json", "["}});
  ASSERT_TRUE(map_areas(maps, place, "w").ok());
  // Lines still waiting in the log would otherwise miss the captured text.
  logs::installed()->flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  // The two rooms come from a.json alone; the two broken files are counted in the separate message
  // checked below.
  EXPECT_THAT(out, ::testing::HasSubstr("brask::map: migrated a map from the previous format rooms=2"));
  EXPECT_THAT(out, ::testing::HasSubstr("kept unreadable files of a previous-format map aside"));
  EXPECT_THAT(out, ::testing::HasSubstr("files=2"));
}

}  // namespace
}  // namespace map::testing
