#include "platform/signature.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "platform/sha256.hpp"

namespace velmora::platform {
namespace {

bool nt_success(NTSTATUS status) { return status >= 0; }

// BCRYPT_ECCKEY_BLOB's header for a P-256 public key: "ECS1", then the size
// of one coordinate (32 bytes); X and Y follow.
constexpr ULONG ECDSA_PUBLIC_P256_MAGIC = 0x31534345;

}  // namespace

bool verify_p256_sha256(const std::vector<unsigned char>& public_key, std::string_view message,
                        const std::vector<unsigned char>& signature) {
    if (public_key.size() != 65 || public_key[0] != 0x04 || signature.size() != 64) return false;
    unsigned char blob[8 + 64];
    const ULONG magic = ECDSA_PUBLIC_P256_MAGIC, coordinate = 32;
    std::memcpy(blob, &magic, 4);
    std::memcpy(blob + 4, &coordinate, 4);
    std::memcpy(blob + 8, public_key.data() + 1, 64);

    Sha256 sha;
    sha.update(message);
    auto digest = sha.final();

    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!nt_success(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return false;
    BCRYPT_KEY_HANDLE key = nullptr;
    bool ok = false;
    if (nt_success(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0))) {
        NTSTATUS st = BCryptVerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                            const_cast<unsigned char*>(signature.data()),
                                            static_cast<ULONG>(signature.size()), 0);
        ok = st == 0;
        BCryptDestroyKey(key);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

}  // namespace velmora::platform
