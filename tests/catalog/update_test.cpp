/*
 * Tests the catalogue update from the signature check to the file left in the data folder. The
 * CatalogVerify tests call catalog::verify directly with bytes, signature and key. The
 * CatalogUpdate tests run catalog::update_catalogue against a local server that offers
 * catalog.json and catalog.sig, signed with the pair from keys(). SetUp puts an old list into the
 * folder before each of them, so a failed update can be shown to have left it as it was.
 */
#include "catalog/update.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "support/http_server.hpp"
#include "logs/temp_folder.hpp"

namespace fs = std::filesystem;
using testing_http::Answer;
using testing_http::Fault;

namespace {

// Each object makes a new Ed25519 pair. sodium_init has to run before other libsodium calls and
// returns 1 when that was already done, so just a negative result is a failure.
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
  }
  std::string public_b64() const { return b64(pk, sizeof pk); }
  // The signature is detached: it holds none of the signed bytes, which is why the list and its
  // signature travel as two files.
  std::string sign(std::string_view bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), sk);
    return b64(sig, sizeof sig);
  }
  static std::string b64(const unsigned char* data, std::size_t len) {
    // The length macro counts the terminating zero, which sodium_bin2base64 also writes. For a
    // 32-byte key that is 45 characters, and 44 remain after pop_back.
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
  }
};

// The ids run from g0 to g(n-1). The count is what matters to the callers, since verify refuses a
// list of 99 and takes one of 100.
std::string games(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ",\n";
    text += R"({"id":"g)" + std::to_string(i) + R"(","name":"G)" + std::to_string(i) +
            R"(","host":"h","port":23,"website":"","status":"connected","tmc":""})";
  }
  return text + "]";
}

// One pair, made at first use, serves the whole run: source() hands out its public half and
// publish() signs with its secret half, so the two match.
const KeyPair& keys() {
  static KeyPair k;
  return k;
}

}  // namespace

TEST(CatalogVerify, TellsEveryFailureApart) {
  const auto& k = keys();
  const std::string list = games(100);
  const std::string sig = k.sign(list);
  // A temporary second pair gives a well-formed signature over the right bytes by the wrong key.
  const std::string other_sig = KeyPair().sign(list);
  unsigned char short_sig[32] = {1};
  struct Case {
    const char* what;
    std::string bytes, signature, key;
    std::string error;  // empty: verifies
  };
  const std::string not_signed =
      "That catalogue update is not signed by Brask, so it was not installed.";
  const std::string no_sig = "That catalogue update has no readable signature.";
  // Signature text that is not base64 counts as unreadable, while text that decodes to the wrong
  // length counts as not signed. White space is dropped around the signature but not inside it. A
  // 32-byte key takes 43 characters and one '=', so cutting it at 43 removes the padding. The
  // extra space before the bracket leaves the same JSON but other bytes, and the signature covers
  // the bytes. The last two are signed correctly and fail on their content.
  const Case cases[] = {
      {"good", list, sig, k.public_b64(), ""},
      {"trailing newline", list, sig + "\n", k.public_b64(), ""},
      {"unicode space around", list, "\xC2\xA0" + sig + "\xE3\x80\x80", k.public_b64(), ""},
      {"key not base64", list, sig, "not*base64", "The built-in catalogue key is unreadable."},
      {"key without padding", list, sig, k.public_b64().substr(0, 43),
       "The built-in catalogue key is unreadable."},
      {"key of wrong length", list, sig, KeyPair::b64(short_sig, 16), not_signed},
      {"line break inside", list, sig.substr(0, 40) + "\n" + sig.substr(40), k.public_b64(),
       no_sig},
      {"not base64", list, "!!", k.public_b64(), no_sig},
      {"empty", list, "", k.public_b64(), not_signed},
      {"wrong length", list, KeyPair::b64(short_sig, sizeof short_sig), k.public_b64(), not_signed},
      {"other key", list, other_sig, k.public_b64(), not_signed},
      {"one space changed", list.substr(0, list.size() - 1) + " ]", sig, k.public_b64(),
       not_signed},
      {"signed object", "{}", k.sign("{}"), k.public_b64(),
       "That catalogue update is signed but unreadable."},
      {"99 games", games(99), k.sign(games(99)), k.public_b64(),
       "That catalogue update looks truncated, so it was not installed."},
  };
  for (const auto& c : cases) {
    auto result = catalog::verify(c.bytes, c.signature, c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      // The accepted cases share the list of 100 games, so one count fits them all.
      EXPECT_EQ(result->size(), 100u) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.error) << c.what;
    }
  }
}

TEST(CatalogVerify, BuildKeyDecodesToAnEd25519Key) {
  // The committed key must at least be readable; only the publisher can sign for it.
  auto result = catalog::verify("[]", "", catalog::default_source().public_key);
  // An undecodable key has a message of its own, so the "not signed" text below shows that the key
  // was read.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "That catalogue update is not signed by Brask, so it was not installed.");
}

class CatalogUpdate : public ::testing::Test {
 protected:
  testing_http::Server server;
  testing_support::TempFolder dir;
  // This is not valid JSON, so it cannot be mistaken for a list that an update installed.
  const std::string old_list = "[old list]";

  void SetUp() override { std::ofstream(dir.path() / "catalog.json", std::ios::binary) << old_list; }

  // The address stops at the folder; the update adds the two file names itself. The server's own
  // CA is handed over so that the client trusts its certificate.
  catalog::UpdateSource source(long timeout_ms = 30'000) const {
    return {server.base() + "/releases/download/catalogue", keys().public_b64(), server.ca_pem(),
            timeout_ms};
  }
  void publish(const std::string& list) {
    server.set("/releases/download/catalogue/catalog.json", {200, list});
    // The line break after the signature is deliberate: verify accepts it, and the update has to
    // cope with it as well.
    server.set("/releases/download/catalogue/catalog.sig", {200, keys().sign(list) + "\n"});
  }
  base::Result<std::size_t> run(long timeout_ms = 30'000) {
    // The folder is passed as a Result, so that a failed lookup can be handed in the same way, as
    // the last test does.
    return catalog::update_catalogue(source(timeout_ms), base::Result<fs::path>(dir.path()));
  }
};

TEST_F(CatalogUpdate, InstallsTheDownloadedBytesUnchanged) {
  // The white space around the list would vanish if the JSON were parsed and written again.
  // Finding it in the file shows that the signed bytes themselves were saved.
  const std::string list = " " + games(100) + "\n\n";
  publish(list);
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 100u);
  EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json"), list);
  EXPECT_FALSE(fs::exists(dir.path() / "catalog.json.tmp"));
  const auto requests = server.requests();
  // Two requests in a fixed order: the list first, then its signature.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line(), "GET /releases/download/catalogue/catalog.json HTTP/1.1");
  EXPECT_EQ(requests[1].line(), "GET /releases/download/catalogue/catalog.sig HTTP/1.1");
  EXPECT_EQ(requests[1].header("user-agent"), "Brask/0.67.0");
}

TEST_F(CatalogUpdate, FollowsRedirects) {
  const std::string list = games(120);
  // The list moves to another path while the signature stays where it was. That still verifies,
  // because the signature covers the bytes and not the address they came from.
  server.set("/releases/download/catalogue/catalog.json", {302, "", server.base() + "/cdn/list"});
  server.set("/cdn/list", {200, list});
  server.set("/releases/download/catalogue/catalog.sig", {200, keys().sign(list)});
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 120u);
}

TEST_F(CatalogUpdate, AcceptsABodyOfExactlyTheLimit) {
  std::string list = games(100);
  // White space after the closing bracket is valid JSON, so the padding reaches the limit exactly
  // without changing the games. publish() signs the padded text.
  list += std::string(catalog::max_download_bytes - list.size(), ' ');
  publish(list);
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json").size(), catalog::max_download_bytes);
}

// The request count in each case shows how far the update came. 1 means that the list failed and
// the signature was not asked for, 2 that both were requested, and 11 is the first request plus
// ten followed redirects.
TEST_F(CatalogUpdate, EveryFailureKeepsTheOldList) {
  const std::string list = games(100);
  const std::string json_path = "/releases/download/catalogue/catalog.json";
  const std::string sig_path = "/releases/download/catalogue/catalog.sig";
  const std::string good_sig = keys().sign(list);
  struct Case {
    const char* what;
    Answer json, sig;
    std::string error;
    std::size_t requests;
  };
  const std::string big(catalog::max_download_bytes + 1, ' ');
  const Case cases[] = {
      {"list missing", {404, "no"}, {200, good_sig}, "The update server had nothing to give.", 1},
      {"signature missing", {200, list}, {500, ""}, "The update server had nothing to give.", 2},
      {"list cut", {200, list, {}, Fault::cut_body}, {200, good_sig},
       "That update did not arrive intact.", 1},
      {"list too large", {200, big}, {200, good_sig}, "That update is too large to be a MUD list.",
       1},
      {"signature too large", {200, list}, {200, big},
       "That update is too large to be a MUD list.", 2},
      {"signature not UTF-8", {200, list}, {200, "\xff\xfe"},
       "That update's signature is unreadable.", 2},
      {"bad signature", {200, list}, {200, keys().sign("other")},
       "That catalogue update is not signed by Brask, so it was not installed.", 2},
      {"redirect loop", {302, "", "/releases/download/catalogue/catalog.json"}, {200, good_sig},
       "Could not reach the update server.", 11},
  };
  for (const auto& c : cases) {
    // A new server for each case starts the request count at zero. The data folder is shared, so
    // each case also depends on the one before having left the old list alone.
    testing_http::Server fresh;
    fresh.set(json_path, c.json);
    fresh.set(sig_path, c.sig);
    catalog::UpdateSource src{fresh.base() + "/releases/download/catalogue", keys().public_b64(),
                              fresh.ca_pem()};
    auto result = catalog::update_catalogue(src, base::Result<fs::path>(dir.path()));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(fresh.requests().size(), c.requests) << c.what;
    EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json"), old_list) << c.what;
  }
}

TEST_F(CatalogUpdate, UnreachableServersAreNoResponse) {
  // The published list and signature are good, so the failures below come from the connection
  // alone.
  publish(games(100));
  auto closed = catalog::update_catalogue(
      {"https://127.0.0.1:" + std::to_string(testing_http::closed_port()), keys().public_b64(),
       server.ca_pem()},
      base::Result<fs::path>(dir.path()));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Could not reach the update server.");

  // A certificate the client does not trust.
  auto untrusted = catalog::update_catalogue(
      {server.base() + "/releases/download/catalogue", keys().public_b64(),
       testing_http::Server().ca_pem()},
      base::Result<fs::path>(dir.path()));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), "Could not reach the update server.");
  EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json"), old_list);
}

TEST_F(CatalogUpdate, AProxyThatOpensATunnelIsNoResponseYet) {
  // A proxy that grants the tunnel and then hangs up: its own "200" is no answer of the server.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, so the system picks a free one; it is read back below and goes
  // into the proxy address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread proxy([listener] {
    pollfd pfd{listener, POLLIN, 0};
    // The time limit lets the thread end even if no client ever connects; without it, the join
    // below could wait forever.
    if (::poll(&pfd, 1, 5000) != 1) return;
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char buf[512];
    // The client's request is read up to its blank line before the tunnel is granted, as a real
    // proxy would do.
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string granted = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)::send(fd, granted.data(), granted.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  struct Env {
    const char* name;
    std::optional<std::string> old;
  } env[] = {{"https_proxy", {}}, {"no_proxy", {}}, {"NO_PROXY", {}}};
  for (auto& e : env)
    if (const char* v = std::getenv(e.name)) e.old = v;
  ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  publish(games(100));
  auto result = run(5'000);
  // The environment is restored and the thread joined before the first assertion on the result. A
  // failing ASSERT leaves the function at once, and destroying a thread that is still joinable
  // ends the process.
  for (auto& e : env) {
    if (e.old)
      ::setenv(e.name, e.old->c_str(), 1);
    else
      ::unsetenv(e.name);
  }
  proxy.join();
  ::close(listener);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not reach the update server.");
  // The real server saw nothing, so the request did go to the proxy and the error does not come
  // from a direct connection.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json"), old_list);
}

// The same time-out gives two messages: with no head the server counts as unreachable, while a
// head without its body counts as a damaged download.
TEST_F(CatalogUpdate, TheTimeOutCoversTheHeadAndTheBody) {
  const std::string list = games(100);
  server.set("/releases/download/catalogue/catalog.json", {200, list, {}, Fault::stall_head});
  // The head never comes, so a short limit just makes the test faster.
  auto head = run(300);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "Could not reach the update server.");
  // The head must arrive before the time-out, on a loaded machine too; the body never does.
  server.set("/releases/download/catalogue/catalog.json", {200, list, {}, Fault::stall_body});
  auto body = run(5'000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "That update did not arrive intact.");
  EXPECT_EQ(testing_support::read_file(dir.path() / "catalog.json"), old_list);
}

TEST_F(CatalogUpdate, DataFolderAndWriteFailuresComeLast) {
  publish(games(100));
  // The error handed in as the folder must come back word for word, although a good update is
  // waiting on the server.
  auto no_dir = catalog::update_catalogue(source(), base::err("cannot find your Documents folder: x"));
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "cannot find your Documents folder: x");

  fs::remove(dir.path() / "catalog.json");
  // A regular file cannot replace a folder, so saving fails after a good download. Unlike a
  // permission change, this also holds when the tests run as root.
  fs::create_directory(dir.path() / "catalog.json");
  auto blocked = run();
  ASSERT_FALSE(blocked);
  // Just the start is compared, because the rest of the message is the cause of the failed write
  // and may differ between systems.
  EXPECT_EQ(blocked.error().rfind("Could not save the MUD list: ", 0), 0u) << blocked.error();
}
