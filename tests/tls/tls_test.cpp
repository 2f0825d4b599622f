// Certificate texts, server names, the public roots and the probe.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <filesystem>

#include "support/game_server.hpp"
#include "support/test_ca.hpp"
#include "tls/cert_text.hpp"
#include "tls/config.hpp"
#include "tls/probe.hpp"
#include "tls/server_name.hpp"

namespace tls {
namespace {

using namespace std::chrono_literals;
namespace game = testing_game;

TEST(Fingerprint, IsSha256AsColonSeparatedLowercaseHex) {
  EXPECT_EQ(fingerprint("abc"),
            "ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:"
            "f2:00:15:ad");
  // A digest of 32 bytes gives 64 hex digits and 31 colons, 95 characters whatever the length of
  // the input.
  EXPECT_EQ(fingerprint("").size(), 95u);
}

// A certificate with a multi-valued relative name and a fixed end of validity.
std::string crafted_der() {
  // A new key at each call makes the certificates differ, so a caller that compares fingerprints
  // must keep one result and reuse it.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  // Versions are counted from zero, so 2 means X.509 version 3.
  X509_set_version(cert, 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  ASN1_TIME_set_string(X509_getm_notAfter(cert), "20301231235959Z");
  X509_set_pubkey(cert, key);
  // The name belongs to the certificate: entries added to it change the subject in place, and it
  // must not be freed separately.
  X509_NAME* name = X509_get_subject_name(cert);
  auto add = [&](const char* field, const char* value, int set) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value), -1, -1, set);
  };
  // A set value of 0 opens a new relative name, while -1 adds to the previous one. That is why the
  // expected text joins O and OU with a plus sign but separates the others with commas.
  add("C", "NL", 0);
  add("O", "Brask", 0);
  add("OU", "Gämes", -1);  // joins the relative name before it
  add("CN", "mud.example", 0);
  X509_set_issuer_name(cert, name);
  // Signing comes last because the signature covers the names, dates and key set above.
  X509_sign(cert, key, EVP_sha256());
  unsigned char* data = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself and leaves it to the caller, who
  // copies it and releases it with OPENSSL_free.
  int len = i2d_X509(cert, &data);
  std::string der(reinterpret_cast<char*>(data), static_cast<std::size_t>(len));
  OPENSSL_free(data);
  X509_free(cert);
  EVP_PKEY_free(key);
  return der;
}

TEST(CertInfo, NamesAndExpiryReadAsText) {
  std::string der = crafted_der();
  CertInfo info = cert_info(der, true, "self-signed certificate");
  EXPECT_EQ(info.fingerprint, fingerprint(der));
  EXPECT_EQ(info.subject, "C=NL, O=Brask + OU=Gämes, CN=mud.example");
  EXPECT_EQ(info.issuer, info.subject);
  EXPECT_EQ(info.expires, "Dec 31 23:59:59 2030 +00:00");
  EXPECT_TRUE(info.changed);
  EXPECT_EQ(info.reason, "self-signed certificate");
}

TEST(CertInfo, AnUnreadableCertificateStillGivesEveryField) {
  // The inputs are no bytes at all, a DER sequence header broken off inside its length, and a real
  // certificate cut after 40 bytes. The fingerprint covers the raw bytes, so it needs no
  // successful parse.
  for (std::string bytes : {std::string(), std::string("\x30\x82\x01", 3), crafted_der().substr(0, 40)}) {
    CertInfo info = cert_info(bytes, false, "why");
    EXPECT_EQ(info.fingerprint, fingerprint(bytes));
    EXPECT_EQ(info.subject, "(unreadable certificate)");
    EXPECT_EQ(info.issuer, "");
    EXPECT_EQ(info.expires, "");
    EXPECT_EQ(info.reason, "why");
  }
}

TEST(ServerName, TakesDnsNamesAndAddressLiteralsOnly) {
  using K = ServerName::Kind;
  // One final dot is dropped and an underscore is allowed. Short numeric forms such as 127.1 count
  // neither as an address nor as a DNS name. A label of 64 characters is one over the DNS limit of
  // 63. The row with a NUL gives its length, 11, because a plain literal would end at the NUL and
  // read as a valid address.
  struct Row {
    std::string host;
    std::optional<ServerName> name;
  } rows[] = {
      {"mud.example", ServerName{K::dns, "mud.example"}},
      {"mud.example.", ServerName{K::dns, "mud.example"}},
      {"my_mud.example", ServerName{K::dns, "my_mud.example"}},
      {"localhost", ServerName{K::dns, "localhost"}},
      {"127.0.0.1", ServerName{K::ip, "127.0.0.1"}},
      {"::1", ServerName{K::ip, "::1"}},
      {"127.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-mud.example", std::nullopt},
      {"mud-.example", std::nullopt},
      {"a..b", std::nullopt},
      {"", std::nullopt},
      {"mud example", std::nullopt},
      {"[::1]", std::nullopt},
      {std::string("127.0.0.1\0x", 11), std::nullopt},
      {std::string(64, 'a') + ".example", std::nullopt},
      {std::string(250, 'a') + ".com", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(server_name(row.host), row.name);
  }
}

TEST(PublicRoots, AreEveryMozillaRootOfTheBuildMachine) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla"))
    files += entry.path().extension() == ".crt";
  EXPECT_EQ(public_root_count(), files);
  // Keeps the comparison above from passing when both counts are zero.
  EXPECT_GE(public_root_count(), 100u);
  EXPECT_TRUE(config(std::nullopt).ok());
}

// Only a silent server makes the probe wait out its limit; the others answer as soon as the
// handshake ends or fails, however loaded the machine.
bool probe(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit = 30'000ms) {
  asio::io_context io;
  std::optional<bool> answer;
  // This handler runs inside io.run(), so an exception from the probe leaves through that call and
  // fails the test.
  asio::co_spawn(io, probes_tls(host, port, limit), [&](std::exception_ptr e, bool value) {
    if (e) std::rethrow_exception(e);
    answer = value;
  });
  io.run();
  return answer.value();
}

// Certificates that a client would normally reject still count as true, since a completed
// handshake is what matters, not trust in the server.
TEST(ProbesTls, AsksOnlyWhetherTheServerSpeaksTls) {
  struct Row {
    const char* name;
    game::Tls tls;
    game::Script script;
    bool answer;
  } rows[] = {
      {"own CA", game::Tls::own_ca, {}, true},
      {"self-signed", game::Tls::self_signed, {}, true},
      {"expired", game::Tls::expired, {}, true},
      {"another host's", game::Tls::wrong_name, {}, true},
      {"plain and silent", game::Tls::none, {}, false},
      {"plain text", game::Tls::none, {game::line("Welcome")}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    game::GameServer server(row.tls, row.script);
    const bool silent = row.tls == game::Tls::none && row.script.empty();
    EXPECT_EQ(probe("127.0.0.1", server.port(), silent ? 300ms : 30'000ms), row.answer);
    if (row.tls != game::Tls::none) {
      // The same server is asked again by name, so a DNS name goes through the handshake as well
      // as an address literal.
      EXPECT_TRUE(probe("localhost", server.port()));
    }
  }
  std::uint16_t closed;
  {
    asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes at the end of this block, which
    // leaves a port number where nothing listens.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed = acceptor.local_endpoint().port();
  }
  EXPECT_FALSE(probe("127.0.0.1", closed));
  // A host that server_name refuses gives a plain false here, not an exception.
  EXPECT_FALSE(probe("127.1", closed));
}

}  // namespace
}  // namespace tls
