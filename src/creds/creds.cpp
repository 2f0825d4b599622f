#include "creds/creds.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace creds {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      app_id,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
  void operator()(gchar* s) const { secret_password_free(s); }  // wipes before freeing
};

std::string account(std::string_view world, std::string_view field) {
  return std::string(world) + "/" + std::string(field);
}

// The store "cannot make an entry" when no Secret Service answers: no session bus, or the
// service cannot be reached on it.
bool reachable() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
  Error error(raw);
  if (!service) return false;
  g_object_unref(service);
  return true;
}

std::string keychain_error(const Error& error) {
  return std::string("keychain error: ") + (error && error->message ? error->message : "unknown failure");
}

std::optional<std::string> lookup(std::string_view world, std::string_view field) {
  const std::string name = account(world, field);
  GError* raw = nullptr;
  std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
      schema(), nullptr, &raw, "service", app_id, "username", name.c_str(), nullptr));
  Error error(raw);
  if (error || !secret) return std::nullopt;
  return std::string(secret.get());
}

void clear(std::string_view world, std::string_view field, Error& error) {
  const std::string name = account(world, field);
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", app_id, "username", name.c_str(),
                             nullptr);
  error.reset(raw);
}

}  // namespace

base::Status write_field(std::string_view world, std::string_view field, std::string_view value) {
  if (!reachable()) return base::err("The system keychain is not available.");
  Error error;
  if (value.empty()) {
    clear(world, field, error);  // a missing entry is no error
  } else {
    const std::string name = account(world, field);
    const std::string label = "Brask " + std::string(field) + " for " + std::string(world);
    const std::string secret(value);
    GError* raw = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                               nullptr, &raw, "service", app_id, "username", name.c_str(), nullptr);
    error.reset(raw);
  }
  if (error) return base::err(keychain_error(error));
  return {};
}

base::Status set(std::string_view world, std::string_view username, std::string_view password) {
  if (auto written = write_field(world, username_field, username); !written) return written;
  return write_field(world, password_field, password);
}

std::optional<Login> get(std::string_view world) {
  auto username = lookup(world, username_field);
  if (!username) return std::nullopt;
  auto password = lookup(world, password_field);
  if (!password) return std::nullopt;
  return Login{std::move(*username), std::move(*password)};
}

void remove(std::string_view world) {
  Error ignored;
  clear(world, username_field, ignored);
  clear(world, password_field, ignored);
}

}  // namespace creds
