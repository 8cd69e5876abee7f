/*
 * Computes SHA-256 over data that arrives in pieces, with one OpenSSL digest context owned by each
 * object. The context is ready from construction, and OpenSSL failures surface as Sha256Error.
 */
#include <openssl/evp.h>

#include "platform/sha256.hpp"

namespace velmora::platform {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    Impl() : ctx(EVP_MD_CTX_new()) {
        if (!ctx) throw Sha256Error("EVP_MD_CTX_new failed");
        reset();
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
    void reset() {
        if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw Sha256Error("EVP_DigestInit_ex failed");
    }
};

Sha256::Sha256() : _impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(_impl->ctx, data, size) != 1) throw Sha256Error("EVP_DigestUpdate failed");
}

Sha256::Digest Sha256::final() {
    Digest out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(_impl->ctx, out.data(), &len) != 1 || len != out.size())
        throw Sha256Error("EVP_DigestFinal_ex failed");
    // A finalised context accepts no more data, so it is initialised again here and the next
    // update starts a new, independent message.
    _impl->reset();
    return out;
}

}  // namespace velmora::platform
