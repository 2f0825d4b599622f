#include "catalog/update.hpp"

#include <sodium.h>

#include <cstring>
#include <variant>

#include "base/space.hpp"
#include "plugin/text.hpp"
#include "datadir/paths.hpp"
#include "http/client.hpp"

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

// One download: an answer of the server with the whole body, or the failure the user is told.
base::Result<std::string> fetch(const UpdateSource& source, const std::string& url) {
  http::Request request;
  request.url = url;
  request.user_agent = BRASK_USER_AGENT;
  request.timeout_ms = source.timeout_ms;
  request.max_redirects = max_redirects;
  request.max_body_bytes = max_download_bytes;
  // Only HTTPS, also after a redirect: the signature is checked anyway, but nothing is fetched
  // in the clear.
  request.protocols = "https";
  request.ca_pem = source.ca_pem;
  auto exchanged = http::exchange(request);
  if (auto* setup = std::get_if<http::SetupError>(&exchanged))
    return base::err("Could not start the update: " + setup->text);
  auto& answer = std::get<http::Response>(exchanged);
  if (answer.outcome == http::Outcome::no_response) return base::err("Could not reach the update server.");
  if (answer.status < 200 || answer.status > 299) return base::err("The update server had nothing to give.");
  if (answer.outcome == http::Outcome::too_large) return base::err("That update is too large to be a MUD list.");
  if (answer.outcome == http::Outcome::cut) return base::err("That update did not arrive intact.");
  return std::move(answer.body);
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
  auto list_bytes = fetch(source, source.base + "/catalog.json");
  if (!list_bytes) return base::err(list_bytes.take_error());
  auto sig_bytes = fetch(source, source.base + "/catalog.sig");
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
