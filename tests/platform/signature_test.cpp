#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

std::vector<unsigned char> bytes_of(const std::string& file) {
    auto text = read_file(test::test_bin_dir() / "signing" / file);
    if (!text) ADD_FAILURE() << "missing " << file;
    auto decoded = common::base64_decode(text.value_or(""));
    if (!decoded) ADD_FAILURE() << file << " is not Base64";
    return decoded.value_or(std::vector<unsigned char>{});
}
std::string text_of(const std::string& file) { return read_file(test::test_bin_dir() / "signing" / file).value_or(""); }

// The same manifest bytes and signature verify on Linux (OpenSSL) and under
// Wine (BCrypt): both read the files the release tool made for this build.
TEST(Signature, ReleaseToolSignatureVerifies) {
    const auto key = bytes_of("release.pub");
    ASSERT_EQ(key.size(), 65u);
    EXPECT_TRUE(verify_p256_sha256(key, text_of("latest.json"), bytes_of("latest.json.sig")));
    EXPECT_TRUE(verify_p256_sha256(key, text_of("other.json"), bytes_of("other.json.sig")));
}

TEST(Signature, EveryTamperingIsRefused) {
    const auto key = bytes_of("release.pub");
    const std::string manifest = text_of("latest.json");
    const auto sig = bytes_of("latest.json.sig");
    ASSERT_TRUE(verify_p256_sha256(key, manifest, sig));

    for (std::size_t at : {std::size_t{0}, manifest.size() / 2, manifest.size() - 1}) {
        std::string flipped = manifest;
        flipped[at] ^= 0x01;
        EXPECT_FALSE(verify_p256_sha256(key, flipped, sig)) << "manifest byte " << at;
    }
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        auto flipped = sig;
        flipped[at] ^= 0x80;
        EXPECT_FALSE(verify_p256_sha256(key, manifest, flipped)) << "signature byte " << at;
    }
    EXPECT_FALSE(verify_p256_sha256(key, manifest + "\n", sig)) << "one more byte";
    EXPECT_FALSE(verify_p256_sha256(key, manifest, bytes_of("foreign.sig"))) << "another key's signature";
    EXPECT_FALSE(verify_p256_sha256(bytes_of("foreign.pub"), manifest, sig)) << "checked with another key";
    EXPECT_FALSE(verify_p256_sha256(key, text_of("other.json"), sig)) << "signature of another manifest";
}

TEST(Signature, MalformedKeysAndSignaturesAreNotValid) {
    const auto key = bytes_of("release.pub");
    const std::string manifest = text_of("latest.json");
    auto sig = bytes_of("latest.json.sig");
    EXPECT_FALSE(verify_p256_sha256(key, manifest, {}));
    EXPECT_FALSE(verify_p256_sha256(key, manifest, std::vector<unsigned char>(sig.begin(), sig.end() - 1)));
    EXPECT_FALSE(verify_p256_sha256(key, manifest, std::vector<unsigned char>(64, 0)));
    EXPECT_FALSE(verify_p256_sha256(key, manifest, std::vector<unsigned char>(64, 0xff)));
    EXPECT_FALSE(verify_p256_sha256({}, manifest, sig));
    auto compressed = key;
    compressed[0] = 0x02;
    EXPECT_FALSE(verify_p256_sha256(compressed, manifest, sig));
    auto off_curve = key;
    off_curve[64] ^= 0x01;
    EXPECT_FALSE(verify_p256_sha256(off_curve, manifest, sig));
}

}  // namespace
}  // namespace velmora::platform
