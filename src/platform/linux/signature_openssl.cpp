/*
 * Verifies ECDSA P-256 signatures over SHA-256 with OpenSSL, from a raw public point and a raw
 * 64-byte signature. The point becomes an OpenSSL key and the signature is re-encoded as DER, then
 * both go into one digest-and-verify call. Malformed input and OpenSSL failures give false, the
 * same answer as a signature that does not match.
 */
#include "platform/signature.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace velmora::platform {
namespace {

// Turns an OpenSSL free function into a stateless deleter type, so every early return below
// releases what was allocated so far.
template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

Pkey load_point(const std::vector<unsigned char>& point) {
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld) return nullptr;
    static const char group[] = "prime256v1";
    if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return nullptr;
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
    return Pkey(key);
}

// r ‖ s as the DER ECDSA-Sig-Value OpenSSL verifies.
std::vector<unsigned char> to_der(const std::vector<unsigned char>& raw) {
    Sig sig(ECDSA_SIG_new());
    if (!sig) return {};
    BIGNUM* r = BN_bin2bn(raw.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + 32, 32, nullptr);
    // On success set0 hands r and s over to sig, so they must not be freed here any more. On
    // failure they still belong to this function, and BN_free accepts null for the one that was
    // not made.
    if (!r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // The call with a null output only returns the encoded length, which sizes the buffer.
    int n = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (n <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(n));
    // i2d moves the pointer it is given past the written bytes, so it gets a separate variable.
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &out) != n) return {};
    return der;
}

}  // namespace

bool verify_p256_sha256(const std::vector<unsigned char>& public_key, std::string_view message,
                        const std::vector<unsigned char>& signature) {
    // 65 bytes are the 0x04 tag of an uncompressed point plus two 32-byte coordinates; 64 are r
    // and s at 32 bytes each. to_der relies on this check for its fixed offsets.
    if (public_key.size() != 65 || public_key[0] != 0x04 || signature.size() != 64) return false;
    Pkey key = load_point(public_key);
    if (!key) return false;
    auto der = to_der(signature);
    if (der.empty()) return false;
    MdCtx md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // Compared with 1 because a mismatch gives 0 and an error may give a negative number, which
    // would count as true.
    return EVP_DigestVerify(md.get(), der.data(), der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace velmora::platform
