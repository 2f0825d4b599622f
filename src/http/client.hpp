#pragma once
// One blocking HTTP exchange over libcurl, shared by the catalogue download and the bug report:
// a single deadline over the whole exchange, bounded redirects, a bounded body, and an answer
// that tells "no response" from "a response whose body did not arrive whole".

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace http {

struct Request {
  std::string url;
  // Empty: GET. Otherwise POST with this body.
  std::optional<std::string> body;
  std::string content_type;  // for a body
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  long timeout_ms = 30'000;  // connecting, sending and reading the whole answer
  long max_redirects = 10;
  std::size_t max_body_bytes = 1024 * 1024;
  // Schemes the first address may use ("https", or "http,https"); redirects may never leave
  // https for http.
  std::string protocols = "https";
  std::string ca_pem;  // trusted roots in PEM; empty: the system's roots
};

enum class Outcome {
  no_response,  // no final response head: refused, unreachable, TLS, time-out, bad address
  complete,     // the whole body, within the bound
  too_large,    // the body grew past the bound; the transfer was stopped there
  cut,          // the head arrived, the body did not arrive whole
};

struct Response {
  Outcome outcome = Outcome::no_response;
  long status = 0;   // of the final response head; 0 without one
  std::string body;  // what arrived of it, at most the bound
};

// The client could not be made at all (curl's own set-up); the text says why.
struct SetupError {
  std::string text;
};

// Blocks until the exchange ends or its deadline passes.
std::variant<Response, SetupError> exchange(const Request& request);

}  // namespace http
