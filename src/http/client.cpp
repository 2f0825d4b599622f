/*
 * Runs one libcurl transfer to its end and sorts the result into an Outcome. exchange sets the
 * options, then curl calls on_header for header lines and on_body for chunks of the body; both
 * write to one Transfer on exchange's stack, which is read after curl_easy_perform returns. Every
 * status line starts a new response, so after redirects only the last one counts. A callback stops
 * the transfer by returning 0 and leaves a flag that tells why.
 */
#include "http/client.hpp"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace http {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// head_done and redirecting describe the latest head and are reset by each status line. too_large
// and downgrade end the transfer, so nothing resets them.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t max_body = 0;
  std::string body;
  long status = 0;         // of the latest response head seen
  bool head_done = false;  // that head has ended (blank line)
  bool redirecting = false;
  bool too_large = false;
  bool downgrade = false;  // a redirect from https to http, refused
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    t.head_done = false;
    t.redirecting = false;
    t.body.clear();
    auto space = line.find(' ');
    // Takes three characters after the first blank, so "HTTP/1.1 404 Not Found" gives 404. Without
    // a blank the status is 0, which can never finish a head.
    t.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    // 1xx heads are interim; the real one follows.
    if (t.status >= 200) t.head_done = true;
  } else if (starts_with_nocase(line, "location:")) {
    // A Location header on another status, such as 201, is no redirect, and that response's body
    // is kept.
    t.redirecting = is_redirect(t.status);
    if (t.redirecting && starts_with_nocase(trim(line.substr(9)), "http:")) {
      // Relative and scheme-relative addresses keep the scheme; only an absolute http one can
      // leave TLS.
      char* current = nullptr;
      curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &current);
      if (current && starts_with_nocase(current, "https:")) {
        t.downgrade = true;
        // Returning less than the line's length makes curl abort before it follows the redirect.
        return 0;
      }
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.redirecting) return n;  // the body of a redirect curl is about to follow
  // A chunk that would pass the bound is dropped whole: with a bound of 10, 8 bytes held and 5
  // arriving, the body stays at 8. A body of exactly 10 is accepted.
  if (t.body.size() + n > t.max_body) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

}  // namespace

// curl's own sockets are inherited by processes started while a request runs; these are not.
curl_socket_t open_unshared(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC applies from the socket's creation, leaving no gap in which another thread could
  // start a process that inherits it.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::variant<Response, SetupError> exchange(const Request& request) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return SetupError{"the HTTPS client could not be made"};
  CURL* c = curl.get();
  Transfer t;
  t.curl = c;
  t.max_body = request.max_body_bytes;
  // curl keeps only a pointer to this list, so it has to live until the transfer has ended.
  std::unique_ptr<curl_slist, ListDeleter> headers;

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent->c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_unshared);
  // A proxy's answer to CONNECT is not the server's response head: keep it from the head parser.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The first address and redirects get the same list. With "http,https" curl itself would follow
  // https to http, and only the check in on_header prevents it.
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str()) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str()) != CURLE_OK)
    return SetupError{"the allowed schemes could not be set"};
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.body) {
    // curl does not copy these bytes; request keeps them alive while the call blocks. The explicit
    // size lets a body contain null bytes, and an empty but present body is still a POST.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // curl would otherwise wait for a "100 Continue" before sending a large body.
    headers.reset(curl_slist_append(nullptr, "Expect:"));
    if (!request.content_type.empty())
      headers.reset(curl_slist_append(headers.release(), ("Content-Type: " + request.content_type).c_str()));
    if (!headers) return SetupError{"the request headers could not be made"};
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  curl_blob ca{};
  if (!request.ca_pem.empty()) {
    ca.data = const_cast<char*>(request.ca_pem.data());
    ca.len = request.ca_pem.size();
    ca.flags = CURL_BLOB_COPY;
    if (curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca) != CURLE_OK)
      return SetupError{"the trusted roots could not be set"};
  }

  CURLcode rc = curl_easy_perform(c);
  Response response;
  // Running out of redirects ends here too: the last head is complete but redirecting is still
  // set, so the caller gets no_response with status 0.
  if (!t.head_done || t.redirecting || t.downgrade) return response;
  response.status = t.status;
  response.body = std::move(t.body);
  // Tested before rc, because stopping in on_body also makes curl report an error, which would
  // otherwise be taken for cut.
  if (t.too_large)
    response.outcome = Outcome::too_large;
  else if (rc != CURLE_OK)
    response.outcome = Outcome::cut;
  else
    response.outcome = Outcome::complete;
  return response;
}

}  // namespace http
