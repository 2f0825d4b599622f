// Run by tests/creds/keyring.sh, which gives this process a temporary HOME and a private keyring.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "creds/creds.hpp"
#include "creds/answered.hpp"
#include "datadir/paths.hpp"
#include "lib/bridge.hpp"
#include "lib/calls.hpp"
#include "lib/state.hpp"
#include "logs/log.hpp"

using testing_calls::Answer;
using testing_calls::Recorder;
namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing both read as "", which SetUpTestSuite reports as a
// failure.
std::string mode() {
  const char* m = std::getenv("BRASK_KEYRING_MODE");
  return m ? m : "";
}

// HOME is read afresh on each call and must be set, because a path cannot be built from a null
// pointer.
fs::path root() { return fs::path(std::getenv("HOME")) / "Documents" / "Brask"; }

// The stream is a temporary, closed at the end of its statement, so the text is in the file before
// the caller goes on.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parts are joined without JSON escaping, so a name or link holding a quote or backslash would
// give broken text.
std::string world_json(const std::string& name, const std::string& link = "") {
  return R"({"name":")" + name + R"(","host":"h","port":1,"link":")" + link + R"(","triggers":[]})";
}

class Rename : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(mode().empty()) << "run through tests/creds/keyring.sh";
    ::unsetenv("BRASK_LOG");
    logs::init(std::nullopt, "warn");
  }
  // Only files are removed; the keyring is not touched, so a login stored by one test can outlive
  // it.
  void SetUp() override { fs::remove_all(root()); }

  Answer call(const std::string& name, const std::string& args) {
    return testing_calls::call(state_, name, args);
  }
  // A failing ASSERT_EQ leaves only this helper, so the calling test records the failure and runs
  // on.
  void store(const std::string& name, const std::string& link = "") {
    ASSERT_EQ(call("save_profile", R"({"profile":)" + world_json(name, link) + "}"), (Answer{true, "null"}));
  }
  Answer rename(const std::string& from, const std::string& to, const std::string& link = "") {
    return call("rename_profile", R"({"from":")" + from + R"(","profile":)" + world_json(to, link) + "}");
  }

  // gtest builds a new fixture for each test, so the calls of one test share this state and
  // separate tests do not.
  std::shared_ptr<lib::ConnState> state_ = std::make_shared<lib::ConnState>();
};

const Answer ok{true, "null"};

// Each case files a login, script data, a transcript and a map under the old name, renames, then
// looks at both names. A granted rename leaves no login under the old name; a refused one leaves
// the old profile byte for byte.
TEST_F(Rename, CarriesEverythingFiledUnderTheNameOrChangesNothing) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a keyring that stores";
  struct Case {
    const char* label;
    std::string from, to, link;
    std::vector<std::string> others;  // worlds stored beside it, with the same link
    Answer answer;
    std::vector<std::string> present, absent;  // paths under the data folder afterwards
    // True only where the map's file carries exactly the new name. It is false for "Pit?", whose
    // map is Maps/Pit_.db, so that case checks only that the file exists.
    bool map_moved;
  };
  // "!" and "?" both become "_" in a file name, which is how two different names meet in one file.
  // In the last row both worlds link to "Keep", so Maps/Keep.db is still needed by "Keep (2)"
  // after the rename.
  const Case cases[] = {
      {"a plain rename moves the file, login, script data, transcripts and map", "Cave", "Grotto", "", {}, ok,
       {"Profiles/Grotto.json", "Data/Grotto/world.db", "Logs/Grotto/day.txt", "Maps/Grotto.db"},
       {"Profiles/Cave.json", "Data/Cave", "Logs/Cave", "Maps/Cave.db"}, true},
      {"names with one file name keep one file", "Pit!", "Pit?", "", {}, ok, {"Profiles/Pit_.json", "Data/Pit_/world.db", "Maps/Pit_.db"},
       {}, false},
      {"a taken name is refused", "Moor", "Fen", "", {"Fen"},
       {false, R"(A world called "Fen" already exists. Give this one another name.)"},
       {"Profiles/Moor.json", "Profiles/Fen.json", "Data/Moor/world.db", "Maps/Moor.db"}, {}, false},
      {"a taken file name is refused", "Vale", "Dell!", "", {"Dell?"},
       {false, R"(Dell! shares its file name with the world "Dell?". Give it another name.)"},
       {"Profiles/Vale.json", "Data/Vale/world.db"}, {}, false},
      {"a linked world's map stays", "Keep", "Hold", "Keep", {"Keep (2)"}, ok,
       {"Profiles/Hold.json", "Data/Hold/world.db", "Maps/Keep.db"}, {"Profiles/Keep.json", "Maps/Hold.db"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp runs once for the whole test, not once for each row, so every case clears the folder
    // itself.
    fs::remove_all(root());
    store(c.from, c.link);
    for (const auto& other : c.others) store(other, c.link);
    // The password holds the old name: finding "pw-Cave" under Grotto shows that the login was
    // carried over.
    ASSERT_TRUE(testing_creds::set(c.from, "bob", "pw-" + c.from).ok());
    const std::string slug = c.from == "Pit!" ? "Pit_" : c.from;
    write(root() / "Data" / slug / "world.db", "script data");
    write(root() / "Logs" / slug / "day.txt", "transcript");
    // A linked world's map is filed under the link, others under the world's own file name.
    write(root() / "Maps" / ((c.link.empty() ? slug : c.link) + ".db"), "map");
    const std::string before = read(root() / "Profiles" / (slug + ".json"));

    EXPECT_EQ(rename(c.from, c.to, c.link), c.answer);
    for (const auto& path : c.present) EXPECT_TRUE(fs::exists(root() / path)) << path;
    for (const auto& path : c.absent) EXPECT_FALSE(fs::exists(root() / path)) << path;
    const auto login_from = testing_creds::login(c.from);
    const auto login_to = testing_creds::login(c.to);
    if (c.answer.ok) {
      ASSERT_TRUE(login_to);
      EXPECT_EQ(login_to->password, "pw-" + c.from);
      EXPECT_FALSE(login_from);
      const std::string after = read(root() / "Profiles" / (datadir::slug(c.to) + ".json"));
      // For "Pit!" to "Pit?" the file name stays Pit_.json, so only the name inside the file shows
      // that the rename happened.
      EXPECT_NE(after.find("\"name\": \"" + c.to + "\""), std::string::npos) << after;
    } else {
      EXPECT_TRUE(login_from);
      EXPECT_EQ(read(root() / "Profiles" / (slug + ".json")), before);
      // A target that is itself a stored world, such as Fen, is not asked about. "Dell!" was never
      // stored, so it must have gained no login. Emptiness is tested first because front() needs
      // an element.
      if (c.others.empty() || c.others.front() != c.to) EXPECT_FALSE(login_to);
    }
    if (c.map_moved) EXPECT_EQ(read(root() / "Maps" / (c.to + ".db")), "map");
  }
  EXPECT_EQ(rename("Nowhere", "Else"), (Answer{false, "Nowhere could not be read."}));
  EXPECT_FALSE(fs::exists(root() / "Profiles" / "Else.json"));
}

// A world file broken by hand may hold a world's rules and has its login in the keychain: a first save,
// an import or a rename onto its name writes nothing and removes no login.
TEST_F(Rename, AFileThatDoesNotReadAsAWorldTakesNoSaveAndKeepsItsLogin) {
  if (mode() != "unlocked") GTEST_SKIP() << "needs a keyring that stores";
  // The comma before the closing brace makes this invalid JSON, though a person can still read the
  // name.
  const std::string broken = R"({"name":"Aard","host":"h","triggers":[],})";
  write(root() / "Profiles" / "Aard.json", broken);
  ASSERT_TRUE(testing_creds::set("Aard", "bob", "pw-aard").ok());
  store("Cave");
  ASSERT_TRUE(testing_creds::set("Cave", "ann", "pw-cave").ok());
  // Only this beginning is compared, since the reader's own description of the error follows the
  // parenthesis.
  const std::string refusal = "Aard.json is already there, but it cannot be read as a world (";
  const fs::path file = root().parent_path() / "aard.braskworld.json";
  write(file, R"({"brask":1,"kind":"profile","profile":)" + world_json("Aard") + "}");
  // The elements of a braced list are evaluated in order, so all three commands have run before
  // the first check.
  const Answer answers[] = {
      call("save_profile", R"({"profile":)" + world_json("Aard") + "}"),
      call("import_profile", R"({"path":")" + file.string() + R"(","confirm":true})"),
      rename("Cave", "Aard"),
  };
  for (const auto& answer : answers) {
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload.rfind(refusal, 0), 0u) << answer.payload;
  }
  EXPECT_EQ(read(root() / "Profiles" / "Aard.json"), broken);
  ASSERT_TRUE(testing_creds::login("Aard"));
  EXPECT_EQ(testing_creds::login("Aard")->password, "pw-aard");
  ASSERT_TRUE(testing_creds::login("Cave"));
  EXPECT_TRUE(fs::exists(root() / "Profiles" / "Cave.json"));
}

// The old login sits in the always-open session collection, so it can be read while the locked
// default keyring refuses to store it under the new name.
TEST_F(Rename, ALoginThatCannotBeStoredRefusesTheRename) {
  if (mode() != "locked") GTEST_SKIP() << "needs a keyring that refuses to store";
  store("Cave");
  // With DONT_MATCH_NAME, libsecret finds items by their attributes alone and ignores the schema
  // name.
  const SecretSchema schema = {creds::app_id, SECRET_SCHEMA_DONT_MATCH_NAME,
                               {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}},
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // A login is two keyring items, here "Cave/username" and "Cave/password", and both must be
  // present for it to be read back.
  for (const char* field : {"username", "password"}) {
    const std::string account = std::string("Cave/") + field;
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_SESSION, "test", "secret", nullptr, &error,
                                           "service", creds::app_id, "username", account.c_str(), nullptr))
        << (error ? error->message : "");
  }
  // Without a readable login there would be nothing to carry, and the refusal below would prove
  // nothing.
  ASSERT_TRUE(testing_creds::login("Cave"));
  const std::string before = read(root() / "Profiles" / "Cave.json");
  const Answer refused = rename("Cave", "Grotto");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.payload.rfind("keychain error: ", 0), 0u) << refused.payload;
  EXPECT_EQ(read(root() / "Profiles" / "Cave.json"), before);
  EXPECT_FALSE(fs::exists(root() / "Profiles" / "Grotto.json"));
  EXPECT_TRUE(testing_creds::login("Cave"));
}

}  // namespace
