#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "platform/sha256.hpp"

namespace velmora::platform {
namespace {

bool nt_success(NTSTATUS status) { return status >= 0; }

[[noreturn]] void fail(const char* what, NTSTATUS status) {
    char code[16];
    snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw Sha256Error(std::string(what) + " failed (" + code + ")");
}

}  // namespace

struct Sha256::Impl {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    Impl() {
        NTSTATUS st = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!nt_success(st)) fail("BCryptOpenAlgorithmProvider", st);
        reset();
    }
    ~Impl() {
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
    void reset() {
        if (hash) {
            BCryptDestroyHash(hash);
            hash = nullptr;
        }
        // A null object buffer lets BCrypt manage the hash object's memory.
        NTSTATUS st = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
        if (!nt_success(st)) fail("BCryptCreateHash", st);
    }
};

Sha256::Sha256() : _impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<const unsigned char*>(data);
    // BCryptHashData takes a 32-bit length.
    while (size > 0) {
        ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        NTSTATUS st = BCryptHashData(_impl->hash, const_cast<PUCHAR>(bytes), piece, 0);
        if (!nt_success(st)) fail("BCryptHashData", st);
        bytes += piece;
        size -= piece;
    }
}

Sha256::Digest Sha256::final() {
    Digest out{};
    NTSTATUS st = BCryptFinishHash(_impl->hash, out.data(), static_cast<ULONG>(out.size()), 0);
    if (!nt_success(st)) fail("BCryptFinishHash", st);
    _impl->reset();
    return out;
}

}  // namespace velmora::platform
