// Run by keyring.sh, which sets BRASK_KEYRING_MODE and gives this process a private bus (or a
// dead one) and a temporary HOME.
#include "creds/creds.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "diag/ring.hpp"
#include "lib/bridge.hpp"
#include "lib/state.hpp"
#include "lib/calls.hpp"
#include "logs/log.hpp"
#include "logs/temp_folder.hpp"

using testing_calls::Answer;
using testing_calls::Recorder;

namespace {

const std::string user_secret = "hunter-user-7Q";
const std::string pass_secret = "hunter-pass-9Z";

std::string mode() {
  const char* m = std::getenv("BRASK_KEYRING_MODE");
  return m ? m : "";
}

std::filesystem::path data_root() { return std::filesystem::path(std::getenv("HOME")) / "Documents" / "Brask"; }

class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(mode().empty()) << "run through tests/creds/keyring.sh";
    ::unsetenv("BRASK_LOG");
    // Everything the program logs, to see that no secret is among it.
    std::filesystem::create_directories(data_root() / "Logs");
    logs::init(data_root() / "Logs", "trace");
  }

  Answer call(const std::string& name, const std::string& args) {
    return testing_calls::call(state_, name, args);
  }
  Answer set(const std::string& world, const std::string& user, const std::string& pass) {
    return call("set_credentials",
                R"({"name":")" + world + R"(","username":")" + user + R"(","password":")" + pass + R"("})");
  }
  bool status(const std::string& world) {
    const Answer a = call("credential_status", R"({"name":")" + world + R"("})");
    EXPECT_TRUE(a.ok);
    return a.payload == "true";
  }

  std::shared_ptr<lib::ConnState> state_ = std::make_shared<lib::ConnState>();
};

// What secret-tool finds under our service for one account; nothing when it finds no entry.
std::optional<std::string> secret_tool(const std::string& account) {
  const std::string command =
      std::string("secret-tool lookup service ") + creds::app_id + " username '" + account + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  const int rc = ::pclose(pipe.release());
  if (rc != 0) return std::nullopt;
  return out;
}

const Answer ok{true, "null"};

TEST_F(Keyring, CredentialsFollowTheStoresState) {
  if (mode() == "unlocked") {
    EXPECT_EQ(set("A", user_secret, pass_secret), ok);
    EXPECT_TRUE(status("A"));
    EXPECT_FALSE(status("a"));  // the exact name, letter case included
    EXPECT_EQ(secret_tool("A/password"), pass_secret);
    EXPECT_EQ(secret_tool("A/username"), user_secret);
    const auto login = creds::get("A");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->username, user_secret);
    EXPECT_EQ(login->password, pass_secret);

    // A new user name with an empty password keeps the one and removes the other.
    EXPECT_EQ(set("A", "other", ""), ok);
    EXPECT_FALSE(status("A"));
    EXPECT_EQ(secret_tool("A/username"), "other");
    EXPECT_EQ(secret_tool("A/password"), std::nullopt);

    // Both empty forgets the login, also when nothing is stored.
    EXPECT_EQ(set("A", "", ""), ok);
    EXPECT_EQ(set("A", "", ""), ok);
    EXPECT_EQ(secret_tool("A/username"), std::nullopt);
    EXPECT_FALSE(status("A"));
  } else if (mode() == "nobus") {
    const Answer unavailable{false, "The system keychain is not available."};
    EXPECT_EQ(set("A", user_secret, pass_secret), unavailable);
    EXPECT_EQ(set("A", "", ""), unavailable);
  } else {
    const Answer a = set("A", user_secret, pass_secret);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.payload.rfind("keychain error: ", 0), 0u) << a.payload;
    EXPECT_GT(a.payload.size(), std::string("keychain error: ").size());
  }
  if (mode() != "unlocked") {
    EXPECT_FALSE(status("A"));
    EXPECT_FALSE(creds::get("A"));
  }
}

TEST_F(Keyring, DeletingAWorldRemovesItsLoginOrGoesOnWithout) {
  ASSERT_EQ(call("save_profile", R"({"profile":{"name":"Cave?","host":"h","port":1}})"), ok);
  if (mode() == "unlocked") {
    ASSERT_EQ(set("Cave?", user_secret, pass_secret), ok);
    // Another name with the same file name is refused, and the login stays.
    const Answer refused = call("delete_profile", R"({"name":"Cave!"})");
    EXPECT_EQ(refused, (Answer{false, "could not delete Cave!: its file holds the world \"Cave?\""}));
    EXPECT_TRUE(status("Cave?"));
  }
  EXPECT_EQ(call("delete_profile", R"({"name":"Cave?"})"), ok);
  EXPECT_FALSE(std::filesystem::exists(data_root() / "Profiles" / "Cave_.json"));
  EXPECT_FALSE(status("Cave?"));
  if (mode() == "unlocked") {
    EXPECT_EQ(secret_tool("Cave?/username"), std::nullopt);
    EXPECT_EQ(secret_tool("Cave?/password"), std::nullopt);
  }
}

// Runs last in this file: everything above has been logged by now.
TEST_F(Keyring, NoSecretReachesTheLogOrTheRing) {
  (void)set("B", user_secret, pass_secret);
  (void)status("B");
  logs::installed()->flush();
  const std::string log = testing_support::read_file(data_root() / "Logs" / "brask.log");
  EXPECT_FALSE(log.empty());
  for (const std::string& secret : {user_secret, pass_secret}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& record : diag::since(0)) {
      EXPECT_EQ(record.message.find(secret), std::string::npos);
      for (const auto& [name, value] : record.fields) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
  (void)set("B", "", "");
}

}  // namespace
