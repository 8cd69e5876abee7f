#include "platform/secrets.hpp"
#include "common/text.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <vector>

namespace velmora::platform {
using common::base64_decode;
using common::base64_encode;

SecretStore secret_store() { return SecretStore::DPAPI; }

bool is_protected_secret(std::string_view stored) {
    return stored.rfind(SECRET_MARKER_DPAPI, 0) == 0 || stored.rfind(SECRET_MARKER_SERVICE, 0) == 0;
}

std::optional<std::string> protect_secret(std::string_view /*name*/, std::string_view plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{0, nullptr};
    // No UI: the program may run elevated and must never pop up a DPAPI prompt.
    if (!CryptProtectData(&in, L"Velmora API key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string text = std::string(SECRET_MARKER_DPAPI) + base64_encode(out.pbData, out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

std::optional<std::string> unprotect_secret(std::string_view /*name*/, std::string_view stored) {
    if (stored.rfind(SECRET_MARKER_DPAPI, 0) != 0) return std::nullopt;
    auto blob = base64_decode(stored.substr(SECRET_MARKER_DPAPI.size()));
    if (!blob || blob->empty()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

void clear_secret(std::string_view /*name*/) {}

// DPAPI needs no service: protection is always there for the current user.
bool secret_store_available() { return true; }

}  // namespace velmora::platform
