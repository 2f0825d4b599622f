/*
 * Drives support::report_bug against a local HTTP server and checks both sides of the exchange:
 * the address or failure sentence handed back, and the request the server recorded. A test sets a
 * canned answer for a path, builds a Service that points at the server and trusts its certificate,
 * and then sends a report. Cases in a table share one server, so its recorded requests pile up
 * from case to case. Failure sentences are compared whole, so changing the wording of one means
 * changing it here too. The last two tests need no server: they check the default service's
 * settings and the reply reader on its own.
 */
#include "support/report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/http_server.hpp"

using testing_http::Answer;
using testing_http::Fault;
using testing_http::Scheme;
using testing_http::Server;

namespace {

const std::string issues = "issues.brask.invalid";
// Built from issues, which must stay defined above it: within one file, globals are initialised in
// order of definition.
const std::string unreachable =
    "Could not reach the report service. Check your connection, or file the issue yourself at " + issues + ".";
std::string not_filed(int status) {
  return "The report service could not file the issue (HTTP " + std::to_string(status) +
         "). Try again later, or file it yourself at " + issues + ".";
}

// The service carries the server's own certificate, so a TLS connection to it can be verified. The
// test still has to set an answer for /report.
support::Service at(const Server& server, long timeout_ms = 15'000) {
  return {server.base() + "/report", issues, timeout_ms, server.ca_pem()};
}

// The defaults are already trimmed and within the limits, so a test about something else gets past
// the input checks.
support::ReportInput typed(std::string title = "It broke", std::string body = "When I did X.") {
  support::ReportInput input;
  input.title = std::move(title);
  input.body = std::move(body);
  return input;
}

// Takes a string as its unit because std::string(n, c) repeats a single byte, and the characters
// counted below take two or four.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace

TEST(Report, InputChecksComeFirstAndSendNothing) {
  Server server;
  // A report that slipped past the checks would be filed successfully, so a refusal can only come
  // from the checks themselves.
  server.set("/report", {201, R"({"url":"https://issues.brask.invalid/1"})"});
  const std::string long_title = "That report is too long. Keep the title under 200 characters and the body under 20,000.";
  struct Case {
    const char* what;
    std::string title, body;
    std::optional<std::string> error;  // none: sent
  };
  // The first case has both fields blank and expects the title's message, so the title is checked
  // first; its last character is an ideographic space, which counts as blank too. The final case
  // sits exactly on both limits: the title is 204 characters and 404 bytes before trimming, 200
  // characters after, and the body is 20,000 characters in 80,000 bytes.
  const Case cases[] = {
      {"blank title, empty body", " \t\xE3\x80\x80", "", "Give the report a title."},
      {"blank body", "Title", " \n ", "Say what happened; an empty report can't be acted on."},
      {"title of 201 characters", repeat("\xC3\xA9", 201), "b", long_title},
      {"body of 20,001 characters", "t", repeat("x", 20'001), long_title},
      // Characters, not bytes, are counted, and only after trimming.
      {"title of 200 and body of 20,000", "  " + repeat("\xC3\xA9", 200) + "  ", repeat("\xF0\x9F\x90\x89", 20'000), {}},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    auto result = support::report_bug(typed(c.title, c.body), at(server));
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      ++sent;
    }
    // The count covers all cases so far, so a refused report must leave it where it was: 0 through
    // the first four cases, then 1.
    EXPECT_EQ(server.requests().size(), sent) << c.what;
  }
}

TEST(Report, PostsTheKeysInOrderWithTheShownLogAndNoUserAgent) {
  Server server;
  // The extra key with nested values shows that unknown keys in a reply are skipped, not refused.
  server.set("/report", {201, R"({"url":"https://issues.brask.invalid/7","extra":[1,{"a":null}]})"});
  // Holds quotes, a multi-byte character, a control character and newlines, each of which the JSON
  // writer has to treat correctly.
  const std::string shown = "=== this run ===\n2026 INFO brask: \"quoted\" \xE2\x80\xA6 \x01\n";
  struct Case {
    const char* what;
    bool diag;
    std::optional<std::string> world;
    bool log;
    std::optional<std::string> shown_log;
    std::string body;
  };
  const std::string head = R"({"title":"It broke","body":"When I did X.")";
  const std::string system = R"(,"version":"0.67.0","os":"linux x86_64")";
  const Case cases[] = {
      {"everything, the world untrimmed", true, "  Cave  ", true, shown,
       head + system + R"(,"world":"  Cave  ","log":"=== this run ===\n2026 INFO brask: \"quoted\" …)" +
           R"( \u0001\n"})"},
      {"no diagnostics: no version, system or world", false, "Cave", false, shown, head + "}"},
      {"a blank world is left out", true, " \t", false, {}, head + system + "}"},
      {"no world", true, {}, false, {}, head + system + "}"},
      {"the log switch on with nothing shown", false, {}, true, "", head + "}"},
      {"the log switch on without a preview", false, {}, true, {}, head + "}"},
  };
  for (const auto& c : cases) {
    // Title and body are padded here and expected without the padding, whereas the world in the
    // first case keeps its spaces.
    auto input = typed("  It broke\n", "\tWhen I did X. ");
    input.diag = c.diag;
    input.world = c.world;
    input.log = c.log;
    input.shown_log = c.shown_log;
    auto result = support::report_bug(input, at(server));
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(*result, "https://issues.brask.invalid/7") << c.what;
    const auto request = server.requests().back();
    EXPECT_EQ(request.line(), "POST /report HTTP/1.1") << c.what;
    EXPECT_EQ(request.body, c.body) << c.what;
    EXPECT_EQ(request.header("Content-Type"), "application/json") << c.what;
    // nullopt means that the header is absent, which an empty value would not satisfy.
    EXPECT_EQ(request.header("User-Agent"), std::nullopt) << c.what;
  }
}

TEST(Report, EveryAnswerGivesItsOutcome) {
  // The padding alone is as long as the limit, so the JSON around it pushes the body over. The url
  // is a good one, which leaves size as the only reason to refuse it.
  const std::string big = R"({"url":"https://issues.brask.invalid/1","pad":")" +
                          std::string(support::max_reply_bytes, 'x') + "\"}";
  struct Case {
    const char* what;
    Answer answer;
    std::string outcome;  // the address, or the failure
    bool ok;
  };
  // Only 201 with one usable http or https url counts as filed. The error text is quoted for a 400
  // alone: the 500 also carries one and still gets the general sentence. The 429 sentence doesn't
  // depend on the body, which here isn't even JSON. A 302 without a target is reported by its
  // status, unlike the endless redirect in the next test.
  const Case cases[] = {
      {"filed", {201, R"( {"url":"http://issues.brask.invalid/9"} )" "\r\n"}, "http://issues.brask.invalid/9", true},
      {"filed, other keys", {201, R"({"error":"","url":"https://x.invalid/a?b#c"})"}, "https://x.invalid/a?b#c", true},
      {"201 without url", {201, R"({"error":"none"})"}, not_filed(201), false},
      {"201, not JSON", {201, "Created"}, not_filed(201), false},
      {"201, a url that is no web address", {201, R"j({"url":"javascript:alert(1)"})j"}, not_filed(201), false},
      {"201, a relative url", {201, R"({"url":"/issues/1"})"}, not_filed(201), false},
      {"201, url given twice", {201, R"({"url":"https://a.invalid/1","url":"https://b.invalid/2"})"}, not_filed(201), false},
      {"201, url not a string", {201, R"({"url":7})"}, not_filed(201), false},
      {"201, text after the object", {201, R"({"url":"https://a.invalid/1"}x)"}, not_filed(201), false},
      {"201, a body over 1 MiB", {201, big}, not_filed(201), false},
      {"201, a body cut short", {201, R"({"url":"https://a.invalid/1"})", {}, Fault::cut_body}, not_filed(201), false},
      {"200 is not filed", {200, R"({"url":"https://a.invalid/1"})"}, not_filed(200), false},
      {"rejected", {400, R"({"error":"title is spam"})"}, "The report was rejected: title is spam.", false},
      {"400, empty error", {400, R"({"error":""})"}, not_filed(400), false},
      {"400, no body", {400, ""}, not_filed(400), false},
      {"rate limited", {429, "slow down"}, "Too many reports from here right now. Wait a while and try again.", false},
      {"server error", {500, R"({"error":"down"})"}, not_filed(500), false},
      {"a redirect that ends nowhere", {302, ""}, not_filed(302), false},
  };
  Server server;
  for (const auto& c : cases) {
    // Replaces the previous case's answer for the same path.
    server.set("/report", c.answer);
    auto result = support::report_bug(typed(), at(server));
    if (c.ok) {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_EQ(*result, c.outcome) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what << ": " << *result;
      EXPECT_EQ(result.error(), c.outcome) << c.what;
    }
  }
}

TEST(Report, RedirectsKeepTheReportButNeverLeaveTls) {
  Server server;
  Server plain(Scheme::http);
  // The plain server would accept the report, so the downgrade below fails only because the
  // redirect is refused.
  plain.set("/report", {201, R"({"url":"https://issues.brask.invalid/2"})"});
  // 307 keeps the method and the body.
  server.set("/report", {307, "", server.base() + "/v2/report"});
  server.set("/v2/report", {201, R"({"url":"https://issues.brask.invalid/1"})"});
  auto followed = support::report_bug(typed(), at(server));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(*followed, "https://issues.brask.invalid/1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].line(), "POST /v2/report HTTP/1.1");
  EXPECT_EQ(requests[1].body, requests[0].body);

  server.set("/report", {307, "", plain.base() + "/report"});
  auto downgraded = support::report_bug(typed(), at(server));
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error(), unreachable);
  EXPECT_TRUE(plain.requests().empty());

  // A plain address may be used as given, and may move up to TLS.
  plain.set("/up", {307, "", server.base() + "/v2/report"});
  // Only the endpoint changes; the TLS server's certificate stays in the service and is needed
  // once the redirect arrives there.
  support::Service up = at(server);
  up.endpoint = plain.base() + "/up";
  auto upgraded = support::report_bug(typed(), up);
  ASSERT_TRUE(upgraded) << upgraded.error();

  // Redirects to itself, so following it has to stop at some point, and the result is the
  // unreachable sentence, not one naming HTTP 302.
  server.set("/report", {302, "", "/report"});
  auto loop = support::report_bug(typed(), at(server));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), unreachable);
}

TEST(Report, NoServiceIsUnreachable) {
  Server server;
  server.set("/report", {201, R"({"url":"https://issues.brask.invalid/1"})", {}, Fault::stall_head});
  struct Case {
    const char* what;
    support::Service service;
  };
  // The untrusted case pairs this server's address with the certificate of a second, temporary
  // Server, and so relies on the two having different ones.
  const Case cases[] = {
      {"an empty address", {"", issues, 15'000, server.ca_pem()}},
      {"not an address", {"report service", issues, 15'000, server.ca_pem()}},
      {"another scheme", {"ftp://127.0.0.1/report", issues, 15'000, server.ca_pem()}},
      {"a closed port", {"https://127.0.0.1:" + std::to_string(testing_http::closed_port()) + "/report", issues, 15'000, server.ca_pem()}},
      {"an untrusted certificate", {server.base() + "/report", issues, 15'000, Server().ca_pem()}},
      // Long enough for the request to reach the server on a loaded machine; the answer never comes.
      {"a service that never answers", at(server, 3'000)},
  };
  for (const auto& c : cases) {
    auto result = support::report_bug(typed(), c.service);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), unreachable) << c.what;
  }
  // Only the stalled request reached the server (the untrusted one failed in the handshake).
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Report, TheEnvironmentNamesTheService) {
  const char* before = std::getenv("BRASK_REPORT_URL");
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is changed. nullopt keeps "was not set" apart from "was set to nothing", so that the end of
  // the test can restore either.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::unsetenv("BRASK_REPORT_URL");
  EXPECT_EQ(support::default_service().endpoint, "https://reports.brask.invalid/report");
  EXPECT_EQ(support::default_service().issues_page, issues);
  EXPECT_EQ(support::default_service().timeout_ms, 15'000);
  ::setenv("BRASK_REPORT_URL", "http://127.0.0.1:1/r", 1);
  EXPECT_EQ(support::default_service().endpoint, "http://127.0.0.1:1/r");
  ::setenv("BRASK_REPORT_URL", "", 1);
  // A variable that is set but empty still replaces the default, and an empty address counts as
  // unreachable.
  EXPECT_EQ(support::default_service().endpoint, "");
  if (kept)
    ::setenv("BRASK_REPORT_URL", kept->c_str(), 1);
  else
    ::unsetenv("BRASK_REPORT_URL");
}

TEST(Report, ReplyReaderIsStrict) {
  struct Case {
    std::string body;
    std::string url, error;
  };
  // One fault anywhere empties both fields, even when a good url came first, as with the trailing
  // comma or the second object. A url nested in another object is ignored, and a form feed is not
  // JSON whitespace.
  const Case cases[] = {
      {R"({"url":"u","error":"e"})", "u", "e"},
      {"\t{ \"url\" : \"u\" }\r\n ", "u", ""},
      {R"({"other":{"url":"x"},"url":"u"})", "u", ""},
      {R"({})", "", ""},
      {R"({"url":"u"} {})", "", ""},
      {R"({"url":"u",})", "", ""},
      {R"(["url","u"])", "", ""},
      {R"({"error":null})", "", ""},
      {R"({"error":"a","error":"b"})", "", ""},
      {"{\"url\":\"u\"}\f", "", ""},
      {"", "", ""},
      {std::string(200, '[') + std::string(200, ']'), "", ""},
  };
  for (const auto& c : cases) {
    const auto reply = support::read_reply(c.body);
    EXPECT_EQ(reply.url, c.url) << c.body;
    EXPECT_EQ(reply.error, c.error) << c.body;
  }
}
