/*
 * Runs the world, settings and map commands by name with JSON arguments, as the page does, and
 * then checks both the answer and the files left on disk. Each test works in the home folder its
 * fixture provides, and the calls within a test share one connection state, so open sessions and
 * running imports carry over from one command to the next. Many tests keep a file's text from
 * before a refused command and compare it afterwards, because a refusal must change nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "calls.hpp"
#include "json/codec.hpp"
#include "lib/bridge.hpp"
#include "lib/state.hpp"
#include "lib/write_backs.hpp"
#include "map/databases.hpp"
#include "map/store.hpp"
#include "profiles/store.hpp"
#include "profiles/world_fixture.hpp"

namespace fs = std::filesystem;
using testing_calls::Answer;
using testing_calls::Recorder;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// A command with nothing to return answers with JSON null, so this value stands for plain success
// throughout.
const Answer ok{true, "null"};
Answer failure(std::string text) { return {false, std::move(text)}; }

// The state belongs to the fixture object, and the test framework makes a new one for each test,
// so no session or open map leaks from one test into another.
class WorldCommands : public testing_worlds::WorldHome {
 protected:
  Answer call(const std::string& name, const std::string& args) {
    return testing_calls::call(state_, name, args);
  }
  // Sends the whole world without a list of keys. A save with keys behaves differently and is
  // tested on its own further down.
  Answer save(const profiles::Profile& p) { return call("save_profile", R"({"profile":)" + json::to_compact(p) + "}"); }
  // Adds the quotes but escapes nothing, so it fits only paths without quotes or backslashes.
  std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

  std::shared_ptr<lib::ConnState> state_ = std::make_shared<lib::ConnState>();
};

TEST_F(WorldCommands, SettersChangeOneFieldOrNothing) {
  auto w = testing_worlds::world("W");
  w.tls_pin = "aa:bb";
  ASSERT_EQ(save(w), ok);
  EXPECT_EQ(call("set_tls", R"({"name":"W","enabled":true})"), ok);
  EXPECT_EQ(call("set_tls_pin", R"({"name":"W","fingerprint":""})"), ok);
  EXPECT_EQ(call("set_auto_reconnect", R"({"name":"W","on":false})"), ok);
  // Read back through the store, so the checks see what was saved and not what the command was
  // told.
  auto stored = profiles::get("W");
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->tls);
  EXPECT_EQ(stored->tls_pin, "");
  EXPECT_FALSE(stored->auto_reconnect);
  EXPECT_EQ(call("set_tls", R"({"name":"W","enabled":false})"), ok);
  // The setter stores a fingerprint as given, without judging its form. An empty one, as above,
  // clears the pin.
  EXPECT_EQ(call("set_tls_pin", R"({"name":"W","fingerprint":"not checked"})"), ok);
  stored = profiles::get("W");
  EXPECT_FALSE(stored->tls);
  EXPECT_EQ(stored->tls_pin, "not checked");

  // A missing world, an invalid one and one with a blank host: the failure and an unchanged file.
  write_file(profiles_dir() / "Broken.json", "{\"name\": \"Broken\",");
  write_file(profiles_dir() / "Blank.json", R"({"name": "Blank", "host": "  ", "port": 1})");
  struct Case {
    std::string name;
    std::string error;  // a prefix of the answer
  };
  const Case cases[] = {
      {"Gone", "Gone could not be read."},
      {"Broken", "Broken is not valid: "},
      {"Blank", "A profile needs a host."},
  };
  for (const auto& c : cases) {
    const fs::path file = profiles_dir() / (c.name + ".json");
    // The world Gone has no file, and a setter must not create one for it. For the other two the
    // text has to stay the same byte for byte.
    const bool existed = fs::exists(file);
    const std::string before = existed ? read_file(file) : "";
    for (const std::string& args : {R"({"name":")" + c.name + R"(","enabled":true})"}) {
      const Answer a = call("set_tls", args);
      EXPECT_FALSE(a.ok);
      EXPECT_THAT(a.payload, ::testing::StartsWith(c.error));
    }
    const Answer pin = call("set_tls_pin", R"({"name":")" + c.name + R"(","fingerprint":"x"})");
    EXPECT_THAT(pin.payload, ::testing::StartsWith(c.error));
    const Answer again = call("set_auto_reconnect", R"({"name":")" + c.name + R"(","on":false})");
    EXPECT_THAT(again.payload, ::testing::StartsWith(c.error));
    EXPECT_EQ(fs::exists(file), existed) << c.name;
    if (existed) {
      EXPECT_EQ(read_file(file), before) << c.name;
    }
  }
}

TEST_F(WorldCommands, SharedFileNamesAreRefusedNotOverwritten) {
  // The question mark cannot stay in the file name and becomes an underscore, as the exclamation
  // mark would too, so both worlds lead to Cave_.json.
  ASSERT_EQ(save(testing_worlds::world("Cave?")), ok);
  // This script-data folder also fits both names. A refused delete has to leave it alone as well
  // as the world file.
  fs::create_directories(data_root() / "Data" / "Cave_");
  const std::string first = read_file(profiles_dir() / "Cave_.json");
  EXPECT_EQ(save(testing_worlds::world("Cave!")),
            failure("Cave! shares its file name with the world \"Cave?\". Give it another name."));
  EXPECT_EQ(read_file(profiles_dir() / "Cave_.json"), first);
  EXPECT_EQ(call("delete_profile", R"({"name":"Cave!"})"),
            failure("could not delete Cave!: its file holds the world \"Cave?\""));
  EXPECT_TRUE(fs::is_directory(data_root() / "Data" / "Cave_"));
  EXPECT_EQ(read_file(profiles_dir() / "Cave_.json"), first);

  // An import of that name is not "taken" (names compare exactly), and its save is refused.
  auto w = testing_worlds::world("Cave!");
  const fs::path file = home() / "cave.json";
  write_file(file, R"({"brask":1,"kind":"profile","profile":)" + json::to_compact(w) + "}");
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(file) + R"(,"confirm":false})"),
            (Answer{true, R"({"name":"Cave!","host":"h","port":4000,"taken":false,"triggers":0,"aliases":0,"timers":0,"disarmed":0})"}));
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(file) + R"(,"confirm":true})"),
            failure("Cave! shares its file name with the world \"Cave?\". Give it another name."));
  EXPECT_EQ(read_file(profiles_dir() / "Cave_.json"), first);
}

// A world file broken by one hand edit: listed apart with the reader's text, never written over by a
// new world or an import of its name, and deleted by its name.
TEST_F(WorldCommands, AnUnreadableFileIsNamedApartKeptFromSavesAndDeletable) {
  ASSERT_EQ(save(testing_worlds::world("Good")), ok);
  const std::string broken = "{\n  \"name\": \"Aard\",\n  \"host\": \"h\",\n}";
  write_file(profiles_dir() / "Aard.json", broken);
  const Answer listed = call("list_profiles", "{}");
  ASSERT_TRUE(listed.ok);
  // The broken world must not appear in the list at all. It is reported only by the command called
  // next.
  EXPECT_EQ(listed.payload.find("Aard"), std::string::npos);
  const Answer skipped = call("unreadable_profiles", "{}");
  ASSERT_TRUE(skipped.ok);
  const std::string prefix = R"([{"file":"Aard.json","error":")";
  ASSERT_EQ(skipped.payload.rfind(prefix, 0), 0u) << skipped.payload;
  EXPECT_THAT(skipped.payload, ::testing::HasSubstr("at line 4 column 1"));
  EXPECT_THAT(skipped.payload, ::testing::EndsWith(R"(","name":"Aard"}])"));
  // Cuts the reader's message out of the answer. The 17 characters dropped at the end are the tail
  // checked above, from the quote that closes the message to the closing bracket. The later
  // refusals must quote the same message.
  const std::string reason = skipped.payload.substr(prefix.size(), skipped.payload.size() - prefix.size() - 17);
  SCOPED_TRACE(reason);
  const Answer refused = failure("Aard.json is already there, but it cannot be read as a world (" + reason +
                                 "). Repair or delete it first.");

  EXPECT_EQ(save(testing_worlds::world("Aard")), refused);
  const fs::path file = home() / "aard.json";
  write_file(file, R"({"brask":1,"kind":"profile","profile":)" + json::to_compact(testing_worlds::world("Aard")) + "}");
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(file) + R"(,"confirm":true})"), refused);
  EXPECT_EQ(read_file(profiles_dir() / "Aard.json"), broken);

  EXPECT_EQ(call("delete_profile", R"({"name":"Aard"})"), ok);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Aard.json"));
  EXPECT_EQ(call("unreadable_profiles", "{}"), (Answer{true, "[]"}));
  // With the broken file deleted the name is free again, so the save refused before now succeeds.
  EXPECT_EQ(save(testing_worlds::world("Aard")), ok);
}

// Two listed worlds whose names give one file name share the script-data folder: deleting one keeps it.
TEST_F(WorldCommands, ADeleteKeepsTheScriptDataAnotherListedWorldsNameUses) {
  ASSERT_EQ(save(testing_worlds::world("Den")), ok);
  // Written by hand because a save of this name would go to Den.json too: the spaces around the
  // name do not count in the file name. The world keeps its spaces, so the two are listed as
  // different worlds.
  write_file(profiles_dir() / "copy.json", json::to_pretty(testing_worlds::world(" Den ")));
  fs::create_directories(data_root() / "Data" / "Den");
  write_file(data_root() / "Data" / "Den" / "world.db", "script data");
  EXPECT_EQ(call("delete_profile", R"({"name":"Den"})"), ok);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Den.json"));
  EXPECT_EQ(read_file(data_root() / "Data" / "Den" / "world.db"), "script data");
  // No listed world uses the folder any more, so this second delete takes the script data with it.
  EXPECT_EQ(call("delete_profile", R"({"name":" Den "})"), ok);
  EXPECT_FALSE(fs::exists(data_root() / "Data" / "Den"));
}

TEST_F(WorldCommands, AnUnreadableSettingsFileIsToldOfAndKeptByTheNextSave) {
  // There is no settings file yet, and that is not a problem to report: the answer is null.
  EXPECT_EQ(call("settings_problem", "{}"), ok);
  fs::create_directories(data_root());
  write_file(data_root() / "settings.json", "{\"theme\": \"light\",}");
  const Answer problem = call("settings_problem", "{}");
  ASSERT_TRUE(problem.ok);
  EXPECT_THAT(problem.payload, ::testing::StartsWith(R"({"error":")"));
  EXPECT_THAT(problem.payload, ::testing::EndsWith(R"(","kept":"settings.json.unreadable"})"));
  // The save puts the new settings in place, but first the unreadable text is set aside under the
  // name announced above, so a hand edit is not lost. After that there is nothing left to report.
  EXPECT_EQ(call("save_settings", R"({"settings":{"theme":"midnight"}})"), ok);
  EXPECT_EQ(read_file(data_root() / "settings.json.unreadable"), "{\"theme\": \"light\",}");
  EXPECT_EQ(call("settings_problem", "{}"), ok);
}

TEST_F(WorldCommands, ListAnswersTheStoredWorlds) {
  EXPECT_EQ(call("list_profiles", "{}"), (Answer{true, "[]"}));
  // Saved in the order b, A but expected back with A first, so the list is sorted by name and does
  // not follow the order of saving.
  ASSERT_EQ(save(testing_worlds::world("b")), ok);
  ASSERT_EQ(save(testing_worlds::world("A")), ok);
  const Answer listed = call("list_profiles", "{}");
  ASSERT_TRUE(listed.ok);
  auto worlds = json::from_text<std::vector<profiles::Profile>>(listed.payload);
  ASSERT_TRUE(worlds.ok());
  ASSERT_EQ(worlds->size(), 2u);
  EXPECT_EQ((*worlds)[0].name, "A");
  EXPECT_EQ((*worlds)[0].schema, 1u);
}

TEST_F(WorldCommands, ExportLeavesTheLoginOutAndImportTwiceMakesTwoWorlds) {
  auto w = testing_worlds::world("Home");
  w.auto_login = true;
  w.login_commands = "connect me\nlook";
  ASSERT_EQ(save(w), ok);
  // Kept to show that an export, with or without the login, only reads the stored world.
  const std::string stored = read_file(profiles_dir() / "Home.json");
  const fs::path bare = home() / "bare.json", with_login = home() / "login.json";
  EXPECT_EQ(call("export_profile", R"({"name":"Home","path":)" + quoted(bare) + R"(,"includeLogin":false})"), ok);
  EXPECT_EQ(call("export_profile", R"({"name":"Home","path":)" + quoted(with_login) + R"(,"includeLogin":true})"), ok);
  EXPECT_EQ(read_file(profiles_dir() / "Home.json"), stored);
  const std::string text = read_file(bare);
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"brask\": 1,\n  \"kind\": \"profile\",\n  \"app\": \"0.67.0\",\n  \"profile\": {\n"));
  EXPECT_NE(text.back(), '\n');
  EXPECT_THAT(text, ::testing::HasSubstr("\"auto_login\": false"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"login_commands\": \"\""));
  EXPECT_THAT(read_file(with_login), ::testing::HasSubstr("\"login_commands\": \"connect me\\nlook\""));
  // Even an export that includes the login commands switches automatic login off, so whoever
  // imports the file has to turn it on before anything is sent.
  EXPECT_THAT(read_file(with_login), ::testing::HasSubstr("\"auto_login\": false"));
  EXPECT_EQ(call("export_profile", R"({"name":"Nope","path":)" + quoted(bare) + R"(,"includeLogin":false})"),
            failure("Nope could not be read."));
  // The failed export of an unknown world was aimed at an existing file, which must keep its
  // earlier content.
  EXPECT_EQ(read_file(bare), text);

  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true})"),
            failure("A world called \"Home\" already exists. Give the import another name."));
  // Spaces around the new name are trimmed, so the world is stored as Copy.
  const Answer first = call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true,"rename":"  Copy  "})");
  EXPECT_EQ(first, (Answer{true, R"({"name":"Copy","host":"h","port":4000,"taken":false,"triggers":0,"aliases":0,"timers":0,"disarmed":0})"}));
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true,"rename":"Second"})").ok, true);
  // A rename of blanks counts as none, so the name falls back to Home, which exists and is marked
  // as taken. Without confirm this is only a preview, which is why it succeeds where the confirmed
  // import above failed.
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":false,"rename":"  "})"),
            (Answer{true, R"({"name":"Home","host":"h","port":4000,"taken":true,"triggers":0,"aliases":0,"timers":0,"disarmed":0})"}));
  // A change to one imported world must not show in the other, although both came from the same
  // file.
  ASSERT_EQ(call("set_tls", R"({"name":"Copy","enabled":true})"), ok);
  EXPECT_TRUE(profiles::get("Copy")->tls);
  EXPECT_FALSE(profiles::get("Second")->tls);
  EXPECT_FALSE(profiles::get("Second")->auto_login);
}

TEST_F(WorldCommands, SetEncodingReplacesALiveSessionsCharset) {
  struct Case {
    std::string arg;
    charset::Encoding encoding;
    bool explicit_;
  };
  // The order matters, since the rows act on one session. An unknown name falls back to UTF-8 but
  // still counts as an explicit choice, so the null row has to turn the flag from true back to
  // false, which a command that did nothing would not manage.
  const Case cases[] = {
      {R"("latin1")", charset::Encoding::Windows1252, true},
      {R"("klingon")", charset::Encoding::Utf8, true},
      {"null", charset::Encoding::Utf8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("set_encoding", R"({"sid":7,"name":)" + c.arg + "}"), ok);
    const auto now = lib::session(*state_, 7)->charset->state();
    EXPECT_EQ(now.encoding, c.encoding) << c.arg;
    EXPECT_EQ(now.explicit_, c.explicit_) << c.arg;
  }
}

}  // namespace

namespace {

// A keyed save answers, as the page makes it, after the world was read for the view and a
// running session saved its variables in between: only the keys named change.
TEST_F(WorldCommands, AKeyedSaveLaysOnlyItsKeysOverTheStoredWorld) {
  auto w = testing_worlds::world("Cave");
  trigger::Trigger t;
  t.id = t.name = "t";
  t.pattern = "x";
  w.triggers = {t};
  ASSERT_EQ(save(w), ok);
  // This copy is taken before the variable is saved, so it knows nothing of gold. Saving it whole
  // would wipe the variable out.
  const Answer read = call("get_profile", R"({"name":"Cave"})");
  ASSERT_TRUE(read.ok) << read.payload;
  auto page = json::from_text<profiles::Profile>(read.payload);
  ASSERT_TRUE(page.ok());
  // The session's write-back lands between the view's read and its save.
  ASSERT_TRUE(lib::save_vars({"Cave", 0}, vars::Changes{{{"gold", "42"}}, {}}));
  page->triggers[0].enabled = false;
  page->host = "elsewhere";  // not among the keys: stays as stored
  // The profile sent differs from the stored one in three places: the trigger, the host and the
  // missing variable. Only the trigger may change, as triggers is the one key named.
  const Answer saved = call("save_profile", R"({"profile":)" + json::to_compact(*page) + R"(,"keys":["triggers"]})");
  EXPECT_EQ(saved, ok);
  auto stored = profiles::get("Cave");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->triggers[0].enabled);
  EXPECT_EQ(stored->host, "h");
  EXPECT_EQ(stored->variables, (std::vector<vars::Variable>{{"gold", "42"}}));

  // The refusals cover a key that does not exist, the name, which a keyed save may not change, and
  // a world that is not stored. A keyed save needs a stored world to lay its keys over, so it
  // never creates one.
  const std::string before = read_file(profiles_dir() / "Cave.json");
  const struct {
    std::string args;
    Answer answer;
  } refused[] = {
      {R"({"profile":{"name":"Cave","host":"h","port":1},"keys":["nope"]})",
       failure("\"nope\" is not a key of a world that a save can change.")},
      {R"({"profile":{"name":"Cave","host":"h","port":1},"keys":["name"]})",
       failure("\"name\" is not a key of a world that a save can change.")},
      {R"({"profile":{"name":"Gone","host":"h","port":1},"keys":["host"]})", failure("Gone could not be read.")},
  };
  for (const auto& row : refused) EXPECT_EQ(call("save_profile", row.args), row.answer) << row.args;
  EXPECT_EQ(read_file(profiles_dir() / "Cave.json"), before);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Gone.json"));
}

// A world file copied in by hand under another file name is the one a delete removes.
TEST_F(WorldCommands, DeleteRemovesTheFileThatHoldsTheWorld) {
  fs::create_directories(profiles_dir());
  // The file name has nothing to do with the world's name, so a delete that worked out Ghost.json
  // from the name would miss it.
  write_file(profiles_dir() / "copy of ghost.json", json::to_pretty(testing_worlds::world("Ghost")));
  EXPECT_EQ(call("list_profiles", "{}").payload.find("\"Ghost\"") != std::string::npos, true);
  EXPECT_EQ(call("delete_profile", R"({"name":"Ghost"})"), ok);
  EXPECT_FALSE(fs::exists(profiles_dir() / "copy of ghost.json"));
  EXPECT_EQ(call("list_profiles", "{}"), (Answer{true, "[]"}));
}

// A folder that cannot be walked is a failure, not a store without worlds.
TEST_F(WorldCommands, AnUnreadableWorldsFolderFailsTheList) {
  ASSERT_EQ(save(testing_worlds::world("Cave")), ok);
  // Permission bits do not stop root, so under root the folder would still open and this part
  // would prove nothing.
  if (::geteuid() != 0) {
    // A folder that exists but cannot be opened: only the walk itself fails.
    fs::permissions(profiles_dir(), fs::perms::none);
    const Answer listed = call("list_profiles", "{}");
    // Restored before the checks, so that the folder can be removed below and by the cleanup
    // whatever their result.
    fs::permissions(profiles_dir(), fs::perms::owner_all);
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.payload.rfind("The worlds folder " + profiles_dir().string() + " could not be read: ", 0), 0u)
        << listed.payload;
  }
  fs::remove_all(profiles_dir());
  // The relative target is looked up beside the link, where it finds the link itself. The system
  // gives up on such a loop for every user, so this part also works as root.
  fs::create_directory_symlink("Profiles", profiles_dir());  // a link to itself: no walk gets far
  const Answer listed = call("list_profiles", "{}");
  EXPECT_FALSE(listed.ok);
  EXPECT_NE(listed.payload.find("Too many levels of symbolic links"), std::string::npos) << listed.payload;
}

// A world open in a tab is never split: its rename waits until the tab has closed.
TEST_F(WorldCommands, ARenameIsRefusedWhileATabOfTheWorldIsOpen) {
  ASSERT_EQ(save(testing_worlds::world("Cave")), ok);
  *lib::session(*state_, 1)->world.lock() = {"Cave"};
  const std::string rename = R"({"from":"Cave","profile":)" + json::to_compact(testing_worlds::world("Cavern")) + "}";
  EXPECT_EQ(call("rename_profile", rename),
            failure("Close the tab for Cave first. Its session would go on under the old name, and what it saves "
                    "would be lost."));
  EXPECT_TRUE(fs::exists(profiles_dir() / "Cave.json"));
  EXPECT_FALSE(fs::exists(profiles_dir() / "Cavern.json"));
  ASSERT_EQ(call("close_session", R"({"sid":1})"), ok);
  // The same request that was refused goes through once the session is closed, so the open tab was
  // the only obstacle.
  EXPECT_EQ(call("rename_profile", rename), ok);
  EXPECT_FALSE(fs::exists(profiles_dir() / "Cave.json"));
  EXPECT_TRUE(fs::exists(profiles_dir() / "Cavern.json"));
}


// Another program's write transaction on a map file: the import that starts on the world's first map
// command stays at its first area while it lasts.
struct HeldMap {
  explicit HeldMap(const fs::path& file) {
    EXPECT_TRUE(map::open(file).ok());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // An immediate transaction takes SQLite's write lock at once and not at the first write, so
    // from here on no other connection can write to the file.
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void release() {
    // Runs a second time from the destructor when a test has released the map itself. The null
    // pointer makes that call do nothing.
    if (!db) return;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
  }
  ~HeldMap() { release(); }
  sqlite3* db = nullptr;
};

// Writes one JSON file per area in the old format. With 2 rooms, area 0 gives a0.json with
// {"area":"A0","rooms":{"0":{"id":"0"},"1":{"id":"1"}}}. Room ids start again at 0 in each area,
// so the same id occurs in several files.
void write_old_map(const fs::path& folder, int areas, int rooms_each) {
  fs::create_directories(folder);
  for (int a = 0; a < areas; ++a) {
    std::string text = R"({"area":"A)" + std::to_string(a) + R"(","rooms":{)";
    for (int i = 0; i < rooms_each; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + R"(":{"id":")" + std::to_string(i) + "\"}";
    write_file(folder / ("a" + std::to_string(a) + ".json"), text + "}}");
  }
}

// What the Maps folder holds under one key: its folder and its files, "<key>.db" and beside it.
std::vector<std::string> named_like(const fs::path& folder, const std::string& key) {
  std::vector<std::string> names;
  // With an error code a missing folder gives an empty result and no exception, so it counts as
  // holding nothing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The dot keeps the key Cave from matching Cavern.db, which lies in the same folder after the
    // rename.
    if (name == key || name.rfind(key + ".", 0) == 0) names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to make the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A rename or a delete while the world's old map imports stops the import first: the commands that
// waited are told so, and only then do the files move or go, whatever spelling of the data folder's
// path (Documents kept elsewhere through a link) the import was started with.
TEST_F(WorldCommands, ARenameOrDeleteDuringTheMapImportStopsItFirstAndLosesNothing) {
  fs::create_directories(home() / "Disk" / "Documents");
  fs::create_directory_symlink(home() / "Disk" / "Documents", home() / "Documents");
  const fs::path maps = data_root() / "Maps";
  const std::string stopped = "The import of the old map was stopped.";
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "delete");
    ASSERT_EQ(save(testing_worlds::world("Cave")), ok);
    write_old_map(maps / "Cave", 4, 250);
    // The lock has to be held before the first map command, or the import could finish before the
    // rename or delete arrives.
    HeldMap held(maps / "Cave.db");
    Recorder areas;
    // Sent through a recorder because its answer waits for the import, and the test has to go on
    // in the meantime.
    lib::handle_command(state_, areas.call("map_areas", R"({"world":"Cave"})"));
    ASSERT_EQ(call("map_importing", R"({"world":"Cave"})"), (Answer{true, "0"}));

    if (rename) {
      EXPECT_EQ(call("rename_profile", R"({"from":"Cave","profile":)" + json::to_compact(testing_worlds::world("Cavern")) + "}"), ok);
    } else {
      EXPECT_EQ(call("delete_profile", R"({"name":"Cave"})"), ok);
    }
    // The waiting command has its one answer by the time the rename or delete returns, so the
    // import was stopped within that call and not some time later.
    EXPECT_EQ(areas.answers(), (std::vector<Answer>{{false, stopped}}));
    // The other program lets go only now, after the files have moved or gone. Nothing named after
    // Cave may remain or come back.
    held.release();
    EXPECT_THAT(named_like(maps, "Cave"), ::testing::IsEmpty());
    if (!rename) continue;

    // The old map moved along under the new name, so this first command starts its import again.
    // With no lock in the way it completes and answers all four areas.
    EXPECT_EQ(call("map_areas", R"({"world":"Cavern"})"), (Answer{true, R"(["A0","A1","A2","A3"])"}));
    // Closed before looking, so that the folder shows no files an open database may keep beside
    // it. The old map's folder must be gone as well once its import is complete.
    map::close_map(state_->maps, "Cavern");
    EXPECT_THAT(named_like(maps, "Cavern"), ::testing::ElementsAre("Cavern.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((maps / "Cavern.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM rooms", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    // 4 areas of 250 rooms make 1000, so rooms with the same id in different areas stayed separate
    // and the stopped import left neither gaps nor duplicates.
    EXPECT_EQ(sqlite3_column_int(count, 0), 1000);
    // The statement goes first, since SQLite refuses to close a connection that still has one
    // open.
    sqlite3_finalize(count);
    sqlite3_close(db);
    // Clears the renamed world, map included, so the delete round starts from an empty folder.
    ASSERT_EQ(call("delete_profile", R"({"name":"Cavern"})"), ok);
    EXPECT_THAT(named_like(maps, "Cavern"), ::testing::IsEmpty());
  }
}

}  // namespace
