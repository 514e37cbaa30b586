#include "secret_store.h"

#include <libsecret/secret.h>

namespace shell {

namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretFree {
  void operator()(gchar* text) const { secret_password_free(text); }
};
using SecretText = std::unique_ptr<gchar, SecretFree>;

Error keyring_error(GError* raw) {
  ErrorPtr error(raw);
  return Error{ErrorCode::kUnsupported,
               std::string("keyring unavailable: ") + (error ? error->message : "unknown failure")};
}

}  // namespace

struct SecretStore::Schema {
  explicit Schema(SecretSchema* owned) : schema(owned) {}
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  ~Schema() { secret_schema_unref(schema); }
  SecretSchema* schema;
};

SecretStore::SecretStore(std::string application, std::string label)
    : application_(std::move(application)), label_(std::move(label)) {
  // Entries are found by their attributes alone; the schema's name only
  // labels them in keyring managers.
  schema_ = std::make_unique<Schema>(secret_schema_new(
      application_.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, "application", SECRET_SCHEMA_ATTRIBUTE_STRING, "name",
      SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

SecretStore::~SecretStore() = default;

Result<void> SecretStore::store(std::string_view name, std::string_view secret) {
  const std::string key(name);
  const std::string value(secret);
  const std::string label = label_ + ": " + key;
  GError* error = nullptr;
  secret_password_store_sync(schema_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                             &error, "application", application_.c_str(), "name", key.c_str(), nullptr);
  if (error) return keyring_error(error);
  return {};
}

Result<std::optional<std::string>> SecretStore::lookup(std::string_view name) {
  const std::string key(name);
  GError* error = nullptr;
  SecretText found(secret_password_lookup_sync(schema_->schema, nullptr, &error, "application",
                                               application_.c_str(), "name", key.c_str(), nullptr));
  if (error) return keyring_error(error);
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(found.get());
}

Result<void> SecretStore::remove(std::string_view name) {
  const std::string key(name);
  GError* error = nullptr;
  secret_password_clear_sync(schema_->schema, nullptr, &error, "application", application_.c_str(), "name",
                             key.c_str(), nullptr);
  if (error) return keyring_error(error);
  return {};
}

}  // namespace shell
