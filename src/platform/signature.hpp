#pragma once
// ECDSA P-256 / SHA-256 signature checks (OpenSSL EVP on Linux, BCrypt on
// Windows): the release manifest is trusted only when the project's key signed
// its exact bytes.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// A public key as the uncompressed point 0x04 ‖ X ‖ Y (65 bytes) and a
// signature as r ‖ s (64 bytes, each big-endian, zero-padded) — the forms
// BCrypt takes; OpenSSL's DER forms are converted by the release tooling.
// True only for a valid signature of `message` by `public_key`; a key or
// signature of the wrong size or shape is simply not valid. Never throws.
bool verify_p256_sha256(const std::vector<unsigned char>& public_key, std::string_view message,
                        const std::vector<unsigned char>& signature);

}  // namespace velmora::platform
