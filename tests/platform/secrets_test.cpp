#include "platform/secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace velmora::platform {
namespace {

const std::string CANARY = "CANARY-sk-velmora-secret-5be1";

bool service_expected() {
#ifdef _WIN32
    return true;
#else
    const char* v = std::getenv("VELMORA_SECRET_SERVICE");
    return v && std::string(v) == "present";
#endif
}

TEST(Secrets, MarkersTellProtectedFromPlain) {
    EXPECT_TRUE(is_protected_secret("dpapi:AAAA"));
    EXPECT_TRUE(is_protected_secret("secret-service:ai_api_key"));
    EXPECT_FALSE(is_protected_secret("AIzaSyPlainKey"));
    EXPECT_FALSE(is_protected_secret(""));
    EXPECT_FALSE(is_protected_secret("DPAPI:upper"));
}

TEST(Secrets, RoundTrip) {
    if (!service_expected()) GTEST_SKIP() << "no Secret Service in this run";
    for (const std::string& plain : {CANARY, std::string("chave-ção-ü-") + CANARY, std::string("x")}) {
        auto stored = protect_secret("ai_api_key", plain);
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(is_protected_secret(*stored));
        if (plain.size() >= 8) {
            EXPECT_EQ(stored->find(plain), std::string::npos) << "stored form must not hold the key";
        }
        EXPECT_EQ(unprotect_secret("ai_api_key", *stored), plain);
    }
#ifdef _WIN32
    auto stored = protect_secret("gemini_api_key", CANARY);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind("dpapi:", 0), 0u);
    // A damaged or foreign blob gives nothing, never garbage.
    EXPECT_FALSE(unprotect_secret("gemini_api_key", "dpapi:AAAAbm90IGEgYmxvYg=="));
    EXPECT_FALSE(unprotect_secret("gemini_api_key", "dpapi:@@@"));
    EXPECT_FALSE(unprotect_secret("gemini_api_key", "secret-service:gemini_api_key"));
#else
    // Two names are two items.
    ASSERT_TRUE(protect_secret("gemini_api_key", "second-" + CANARY));
    EXPECT_EQ(unprotect_secret("gemini_api_key", "secret-service:gemini_api_key"), "second-" + CANARY);
    EXPECT_EQ(unprotect_secret("ai_api_key", "secret-service:ai_api_key"), "x");
    clear_secret("gemini_api_key");
    EXPECT_FALSE(unprotect_secret("gemini_api_key", "secret-service:gemini_api_key"));
    EXPECT_EQ(unprotect_secret("ai_api_key", "secret-service:ai_api_key"), "x");
    EXPECT_FALSE(unprotect_secret("ai_api_key", "dpapi:AAAA"));
#endif
}

TEST(Secrets, NoServiceMeansNoProtection) {
    if (service_expected()) GTEST_SKIP() << "a Secret Service answers in this run";
    EXPECT_FALSE(protect_secret("ai_api_key", CANARY).has_value());
    EXPECT_FALSE(unprotect_secret("ai_api_key", "secret-service:ai_api_key").has_value());
    EXPECT_NO_FATAL_FAILURE(clear_secret("ai_api_key"));
}

}  // namespace
}  // namespace velmora::platform
