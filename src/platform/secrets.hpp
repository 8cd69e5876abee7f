#pragma once
// API keys at rest: the per-user protection of the operating system.
// Windows: DPAPI (CryptProtectData for the current user), stored as
// "dpapi:" + Base64 of the protected blob. Linux: the Secret Service (libsecret)
// keeps the key; the file holds only the reference "secret-service:" + name.
// Nothing here logs, prints or puts a secret into an error text.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

inline constexpr std::string_view SECRET_MARKER_DPAPI = "dpapi:";
inline constexpr std::string_view SECRET_MARKER_SERVICE = "secret-service:";

// Which facility protects keys on this system, for telling the user where a
// key is kept. Whether it answers right now shows only when a key is protected.
enum class SecretStore {
    DPAPI,           // Windows per-user data protection; the blob lives in the file
    SECRET_SERVICE,  // the desktop keyring (Secret Service); the file holds a reference
};
SecretStore secret_store();

// True when `stored` carries one of the markers above (a value without one is a
// plain key, e.g. from a file edited by hand).
bool is_protected_secret(std::string_view stored);

// Protects `plain` for the current user under `name` (the configuration key that
// holds it) and returns the text to write in place of the plain value. Absent
// when no protection is available (no Secret Service answering, DPAPI failing):
// the caller must then not write the key at all. Never throws.
std::optional<std::string> protect_secret(std::string_view name, std::string_view plain);

// The plain key for a stored protected value; absent when it cannot be recovered
// (another user's blob, a keyring entry that is gone, no Secret Service). Never throws.
std::optional<std::string> unprotect_secret(std::string_view name, std::string_view stored);

// True when keys can be protected at rest in this session: always with DPAPI;
// on Linux when a Secret Service answers on the session bus (one D-Bus call,
// no item is created). Never throws.
bool secret_store_available();

// Removes what protect_secret keeps outside the file for `name` (the keyring
// entry on Linux; nothing on Windows, where the blob lives in the file). Never throws.
void clear_secret(std::string_view name);

}  // namespace velmora::platform
