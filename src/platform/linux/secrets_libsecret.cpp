#include "platform/secrets.hpp"

#include <libsecret/secret.h>

namespace velmora::platform {
namespace {

// Our own schema: one item per configuration key name. Attribute values are
// names, never secrets.
const SecretSchema* schema() {
    static const SecretSchema s = {"app.velmora.ApiKey",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

std::string_view strip(std::string_view s, std::string_view marker) { return s.substr(marker.size()); }

}  // namespace

SecretStore secret_store() { return SecretStore::SECRET_SERVICE; }

bool is_protected_secret(std::string_view stored) {
    return stored.rfind(SECRET_MARKER_SERVICE, 0) == 0 || stored.rfind(SECRET_MARKER_DPAPI, 0) == 0;
}

std::optional<std::string> protect_secret(std::string_view name, std::string_view plain) {
    const std::string key(name);
    const std::string value(plain);
    const std::string label = "Velmora API key (" + key + ")";
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                             &error, "key", key.c_str(), nullptr);
    if (error) g_error_free(error);  // the message may not name the secret, but we never show it anyway
    if (!ok) return std::nullopt;
    return std::string(SECRET_MARKER_SERVICE) + key;
}

std::optional<std::string> unprotect_secret(std::string_view name, std::string_view stored) {
    if (stored.rfind(SECRET_MARKER_SERVICE, 0) != 0) return std::nullopt;
    // The reference names the item; fall back to the configuration key name.
    std::string key(strip(stored, SECRET_MARKER_SERVICE));
    if (key.empty()) key = std::string(name);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    std::string out(found);
    secret_password_free(found);
    return out;
}

bool secret_store_available() {
    // A lookup of an item that never exists: no error means a service answered.
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "key", "velmora-availability-probe", nullptr);
    if (found) secret_password_free(found);
    const bool answered = error == nullptr;
    if (error) g_error_free(error);
    return answered;
}

void clear_secret(std::string_view name) {
    const std::string key(name);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) g_error_free(error);
}

}  // namespace velmora::platform
