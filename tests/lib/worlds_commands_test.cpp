#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calls.hpp"
#include "json/codec.hpp"
#include "lib/bridge.hpp"
#include "lib/state.hpp"
#include "profiles/store.hpp"
#include "profiles/world_fixture.hpp"

namespace fs = std::filesystem;
using testing_calls::Answer;
using testing_calls::Recorder;
using testing_support::read_file;
using testing_support::write_file;

namespace {

const Answer ok{true, "null"};
Answer failure(std::string text) { return {false, std::move(text)}; }

class WorldCommands : public testing_worlds::WorldHome {
 protected:
  Answer call(const std::string& name, const std::string& args) {
    return testing_calls::call(state_, name, args);
  }
  Answer save(const profiles::Profile& p) { return call("save_profile", R"({"profile":)" + json::to_compact(p) + "}"); }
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
  auto stored = profiles::get("W");
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->tls);
  EXPECT_EQ(stored->tls_pin, "");
  EXPECT_FALSE(stored->auto_reconnect);
  EXPECT_EQ(call("set_tls", R"({"name":"W","enabled":false})"), ok);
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
    if (existed) EXPECT_EQ(read_file(file), before) << c.name;
  }
}

TEST_F(WorldCommands, SharedFileNamesAreRefusedNotOverwritten) {
  ASSERT_EQ(save(testing_worlds::world("Cave?")), ok);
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

TEST_F(WorldCommands, ListAnswersTheStoredWorlds) {
  EXPECT_EQ(call("list_profiles", "{}"), (Answer{true, "[]"}));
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
  EXPECT_THAT(read_file(with_login), ::testing::HasSubstr("\"auto_login\": false"));
  EXPECT_EQ(call("export_profile", R"({"name":"Nope","path":)" + quoted(bare) + R"(,"includeLogin":false})"),
            failure("Nope could not be read."));
  EXPECT_EQ(read_file(bare), text);

  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true})"),
            failure("A world called \"Home\" already exists. Give the import another name."));
  const Answer first = call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true,"rename":"  Copy  "})");
  EXPECT_EQ(first, (Answer{true, R"({"name":"Copy","host":"h","port":4000,"taken":false,"triggers":0,"aliases":0,"timers":0,"disarmed":0})"}));
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":true,"rename":"Second"})").ok, true);
  EXPECT_EQ(call("import_profile", R"({"path":)" + quoted(bare) + R"(,"confirm":false,"rename":"  "})"),
            (Answer{true, R"({"name":"Home","host":"h","port":4000,"taken":true,"triggers":0,"aliases":0,"timers":0,"disarmed":0})"}));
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
