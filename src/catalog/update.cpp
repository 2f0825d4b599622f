#include "catalog/update.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "base/space.hpp"
#include "plugin/text.hpp"
#include "datadir/paths.hpp"

#ifndef BRASK_CATALOG_BASE
#define BRASK_CATALOG_BASE "https://downloads.invalid/brask/releases/download/catalogue"
#endif
#ifndef BRASK_CATALOG_KEY
#define BRASK_CATALOG_KEY ""
#endif
#ifndef BRASK_USER_AGENT
#define BRASK_USER_AGENT "Brask/0.67.0"
#endif

namespace catalog {
namespace {

constexpr long max_redirects = 10;

// Decodes canonical standard base64 (padding required, no white space) into `out`; the buffer is
// sized generously so that a wrong length is reported by the caller, not mistaken for bad text.
bool decode_base64(std::string_view text, std::vector<unsigned char>& out) {
  if (sodium_init() < 0) return false;
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (end != text.data() + text.size()) return false;
  out.resize(len);
  return true;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

struct Transfer {
  std::string body;
  long status = 0;         // of the latest response head seen
  bool head_done = false;  // that head has ended (blank line)
  bool redirecting = false;
  bool too_large = false;
  bool refused_status = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    t.head_done = false;
    t.redirecting = false;
    auto space = line.find(' ');
    t.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    // 1xx heads are interim; the real one follows.
    if (t.status >= 200) t.head_done = true;
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    t.redirecting = is_redirect(t.status);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.status < 200 || t.status > 299) {
    if (t.redirecting) return n;  // the body of a redirect curl is about to follow
    t.refused_status = true;
    return 0;  // nothing of a refused answer is wanted
  }
  if (t.body.size() + n > max_download_bytes) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

base::Result<std::string> fetch(CURL* curl, const std::string& url) {
  Transfer t;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(curl);
  bool answered = t.head_done && !t.redirecting;
  if (!answered) return base::err("Could not reach the update server.");
  if (t.status < 200 || t.status > 299 || t.refused_status)
    return base::err("The update server had nothing to give.");
  if (t.too_large) return base::err("That update is too large to be a MUD list.");
  if (rc != CURLE_OK) return base::err("That update did not arrive intact.");
  return std::move(t.body);
}

bool valid_utf8(std::string_view s) { return plugin::valid_utf8(s); }

}  // namespace

UpdateSource default_source() { return UpdateSource{BRASK_CATALOG_BASE, BRASK_CATALOG_KEY, {}}; }

base::Result<std::vector<Entry>> verify(std::string_view bytes, std::string_view signature,
                                        std::string_view public_key_b64) {
  std::vector<unsigned char> key;
  if (!decode_base64(public_key_b64, key))
    return base::err("The built-in catalogue key is unreadable.");
  std::vector<unsigned char> sig;
  if (!decode_base64(base::trim_space(signature), sig))
    return base::err("That catalogue update has no readable signature.");
  if (key.size() != crypto_sign_PUBLICKEYBYTES || sig.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), key.data()) != 0)
    return base::err("That catalogue update is not signed by Brask, so it was not installed.");
  auto list = parse(bytes);
  if (!list) return base::err("That catalogue update is signed but unreadable.");
  if (list->size() < min_update_entries)
    return base::err("That catalogue update looks truncated, so it was not installed.");
  return list;
}

base::Result<std::size_t> update_catalogue(const UpdateSource& source,
                                           const base::Result<std::filesystem::path>& data_dir) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Curl curl(curl_easy_init());
  if (!curl) return base::err("Could not start the update: the HTTPS client could not be made");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_USERAGENT, BRASK_USER_AGENT);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, source.timeout_ms);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the server's response head: keep it from the head parser.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Only HTTPS, also after a redirect: the signature is checked anyway, but nothing is fetched
  // in the clear.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_blob ca{};
  if (!source.ca_pem.empty()) {
    ca.data = const_cast<char*>(source.ca_pem.data());
    ca.len = source.ca_pem.size();
    ca.flags = CURL_BLOB_COPY;
    if (curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca) != CURLE_OK)
      return base::err("Could not start the update: the trusted roots could not be set");
  }

  auto list_bytes = fetch(c, source.base + "/catalog.json");
  if (!list_bytes) return base::err(list_bytes.take_error());
  auto sig_bytes = fetch(c, source.base + "/catalog.sig");
  if (!sig_bytes) return base::err(sig_bytes.take_error());
  if (!valid_utf8(*sig_bytes)) return base::err("That update's signature is unreadable.");

  auto list = verify(*list_bytes, *sig_bytes, source.public_key);
  if (!list) return base::err(list.take_error());
  if (!data_dir) return base::err(data_dir.error());
  // One rename replaces the file, so a failed write keeps the earlier good list.
  auto written = datadir::write_atomic(*data_dir / stored_file_name, *list_bytes);
  if (!written) return base::err("Could not save the MUD list: " + written.error());
  return list->size();
}

}  // namespace catalog
