#pragma once
// SHA-256 fed piece by piece, so that a large download is hashed while it
// streams (OpenSSL EVP on Linux, BCrypt on Windows).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::platform {

// Raised only when the system's crypto provider itself fails.
class Sha256Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // Ends this digest; a further update or final starts a fresh one.
    Digest final();
    // final() as 64 lower-case hexadecimal digits.
    std::string final_hex();

    static std::string to_hex(const Digest& digest);
    // One-shot helper.
    static std::string hex_of(std::string_view data);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace velmora::platform
