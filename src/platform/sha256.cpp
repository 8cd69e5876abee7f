/*
 * Turns SHA-256 digests into lower-case hexadecimal text, for a hash fed in pieces or for one
 * buffer at once.
 */
#include "platform/sha256.hpp"

namespace velmora::platform {

std::string Sha256::to_hex(const Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        // The high nibble goes first: 0xAF becomes "af".
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0f]);
    }
    return out;
}

std::string Sha256::final_hex() { return to_hex(final()); }

std::string Sha256::hex_of(std::string_view data) {
    Sha256 h;
    h.update(data);
    return h.final_hex();
}

}  // namespace velmora::platform
