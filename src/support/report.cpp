/*
 * Sends a user's bug report to a web service as one JSON object and turns the outcome into either
 * the address of the filed issue or a sentence to show the user. report_bug drives it: the input
 * is checked and serialised, the HTTP client carries it, the reply is parsed, and status and reply
 * together decide the result. Only a 201 with a usable address counts as success. Nothing is
 * retried here or kept between calls.
 */
#include "support/report.hpp"

#include <cstdlib>
#include <variant>

#include "base/space.hpp"
#include "base/utf8.hpp"
#include "diag/info.hpp"
#include "http/client.hpp"
#include "json/escape.hpp"
#include "json/source.hpp"

#ifndef BRASK_REPORT_DEFAULT_URL
#define BRASK_REPORT_DEFAULT_URL "https://reports.brask.invalid/report"
#endif
#ifndef BRASK_ISSUES_PAGE
#define BRASK_ISSUES_PAGE "issues.brask.invalid"
#endif

namespace support {
namespace {

constexpr long max_redirects = 10;

void add(std::string& out, std::string_view key, std::string_view value) {
  // `out` starts as a lone brace, so a length above 1 means a member is already there and a comma
  // must come first.
  if (out.size() > 1) out += ',';
  json::append_quoted(out, key);
  out += ':';
  json::append_quoted(out, value);
}

bool is_web_address(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // Schemes are case-insensitive, and only ASCII letters are lowered, whatever the locale: HTTPS
  // passes as https.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "https" && scheme != "http") return false;
  // A host must follow; control characters and blanks make no address a browser should open.
  std::string_view rest = url.substr(colon + 3);
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::string unreachable(const Service& service) {
  return "Could not reach the report service. Check your connection, or file the issue yourself at " +
         service.issues_page + ".";
}

std::string not_filed(const Service& service, long status) {
  return "The report service could not file the issue (HTTP " + std::to_string(status) +
         "). Try again later, or file it yourself at " + service.issues_page + ".";
}

}  // namespace

Service default_service() {
  Service service;
  const char* from_env = std::getenv("BRASK_REPORT_URL");
  // A variable that is set but empty still wins over the built-in address; report_bug then answers
  // that the service could not be reached.
  service.endpoint = from_env ? from_env : BRASK_REPORT_DEFAULT_URL;
  service.issues_page = BRASK_ISSUES_PAGE;
  return service;
}

base::Result<std::string> build_report(const ReportInput& input) {
  const std::string_view title = base::trim_space(input.title);
  const std::string_view body = base::trim_space(input.body);
  if (title.empty()) return base::err("Give the report a title.");
  if (body.empty()) return base::err("Say what happened; an empty report can't be acted on.");
  // The limits apply to the trimmed text, which is also what is sent, so blanks at either end use
  // up none of the allowance.
  if (base::utf8::count(title) > max_title_chars || base::utf8::count(body) > max_body_chars)
    return base::err("That report is too long. Keep the title under 200 characters and the body under 20,000.");
  std::string out = "{";
  add(out, "title", title);
  add(out, "body", body);
  // Version, system and world go along only when `diag` is chosen, and a blank world is left out.
  if (input.diag) {
    const diag::DiagInfo info = diag::info();
    add(out, "version", info.version);
    add(out, "os", info.os);
    if (input.world && !base::is_blank(*input.world)) add(out, "world", *input.world);
  }
  // The log needs both the choice and a text that is not empty. What goes out is the caller's
  // `shown_log`; no log is read here.
  if (input.log && input.shown_log && !input.shown_log->empty()) add(out, "log", *input.shown_log);
  out += '}';
  return out;
}

// All or nothing: a parse error, a repeated url or error, or a value for either that is not a
// string gives an empty Reply, even when a url was already read. Unknown keys are skipped, so the
// service may add its own.
Reply read_reply(std::string_view body) {
  auto source = json::text_source(body);
  Reply reply;
  bool seen_url = false, seen_error = false;
  if (!source->begin_object("a reply")) return {};
  while (true) {
    auto key = source->next_key();
    if (!key) return {};
    // Two levels of result: the outer one is missing on a parse error, the inner one at the end of
    // the object.
    if (!*key) break;
    bool* seen = **key == "url" ? &seen_url : **key == "error" ? &seen_error : nullptr;
    if (!seen) {
      if (!source->skip()) return {};
      continue;
    }
    if (*seen) return {};
    *seen = true;
    auto text = source->string("a string");
    if (!text) return {};
    (**key == "url" ? reply.url : reply.error) = std::move(*text);
  }
  if (!source->end_object() || !source->finish()) return {};
  return reply;
}

base::Result<std::string> report_bug(const ReportInput& input, const Service& service) {
  auto report = build_report(input);
  if (!report) return base::err(report.take_error());
  // An empty address names no service; curl would make one up from nothing.
  if (service.endpoint.empty()) return base::err(unreachable(service));

  http::Request request;
  request.url = service.endpoint;
  request.body = std::move(*report);
  request.content_type = "application/json";
  request.timeout_ms = service.timeout_ms;
  request.max_redirects = max_redirects;
  request.max_body_bytes = max_reply_bytes;
  request.protocols = "http,https";
  request.ca_pem = service.ca_pem;
  auto exchanged = http::exchange(request);
  if (auto* setup = std::get_if<http::SetupError>(&exchanged))
    return base::err("Could not set up the report client: " + setup->text);
  const auto& answer = std::get<http::Response>(exchanged);
  if (answer.outcome == http::Outcome::no_response) return base::err(unreachable(service));

  // A body that did not arrive whole, or past the bound, is no reply.
  const Reply reply = answer.outcome == http::Outcome::complete ? read_reply(answer.body) : Reply{};
  // Status and reply have to agree: a 201 without a usable address, or a 400 without an error
  // text, falls through to the general message, which names the status.
  if (answer.status == 201 && is_web_address(reply.url)) return reply.url;
  if (answer.status == 400 && !reply.error.empty()) return base::err("The report was rejected: " + reply.error + ".");
  if (answer.status == 429) return base::err("Too many reports from here right now. Wait a while and try again.");
  return base::err(not_filed(service, answer.status));
}

}  // namespace support
