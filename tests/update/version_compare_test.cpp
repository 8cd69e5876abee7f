#include "update/version_compare.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::update {
namespace {

struct NormalizeCase {
    const char* raw;
    const char* expected;
};

TEST(VersionCompareTest, NormalizeTable) {
    const NormalizeCase cases[] = {
        {"v0.8.4 (Beta)", "0.8.4-beta"},
        {"0.8.4 (beta)", "0.8.4-beta"},
        {"0.8.4-beta", "0.8.4-beta"},
        {"1.2", "1.2.0"},
        {"7", "7.0.0"},
        {"  1.0.0-RC2  ", "1.0.0-rc2"},
        {"1.2.3.4", "1.2.3-4"},
        {"V2.0", "V2.0"},
        {"latest", "latest"},
        {"  latest ", "latest"},
        {"", ""},
        {"   ", ""},
        {"1.0.0--rc.1-", "1.0.0-rc.1"},
        {"1.2_beta", "1.2.0-beta"},
        {"1.2beta3", "1.2.0-beta3"},
        {"007.010.0", "7.10.0"},
        {"1.2.3 beta 2", "1.2.3 beta 2"},  // a blank inside the label does not parse
        {"1.2.3-", "1.2.0-3"},             // a bare separator cannot end it: the patch becomes the label
        {"12-", "1.0.0-2"},
        {"1.2.3+build", "1.2.3+build"},
        {"99999999999999999999.0", "99999999999999999999.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_version(c.raw), c.expected) << "raw: '" << c.raw << "'";
}

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(VersionCompareTest, CompareTable) {
    const CompareCase cases[] = {
        {"0.8.4-beta", "0.8.4", -1},
        {"0.8.4 (beta)", "0.8.4-beta", 0},
        {"0.8.4-rc1", "0.8.4-beta", 1},
        {"0.9.0-alpha", "0.8.9", 1},
        {"0.8.10", "0.8.9", 1},
        {"1.0.0-preview", "1.0.0-beta", 1},
        {"1.0.0-preview", "1.0.0-rc", -1},
        {"1.0.0-dev", "1.0.0-rc", 1},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"latest", " latest ", 0},
        {"1.2.3.4", "1.2.3", -1},
        {"1.0.0-beta10", "1.0.0-beta2", -1},
        {"1.0.0-b1", "1.0.0-beta1", -1},
        {"1.0.0-beta.2", "1.0.0-rc1", 1},
        {"1.0.0-a1", "1.0.0-alpha1", -1},
        {"1.0.0-rc", "1.0.0", -1},
        {"1.0", "1.0.0", 0},
        {"v1.0", "1", 0},
        {"2", "10", -1},
        {"99999999999999999999.0", "99999999999999999998.9", 1},
        {"1.0.0", "V1.0.0", -1},  // "1.0.0" < "V1.0.0" as plain strings
        {"0.8.4-beta", "0.8.5-beta", -1},
        {"0.8.5-beta", "0.8.4-beta", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_versions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(VersionCompareTest, OverlongTextFallsBackToStringOrder) {
    std::string digits(5000, '1');
    EXPECT_EQ(normalize_version(digits + " x"), digits + " x");
    EXPECT_EQ(compare_versions(digits, digits), 0);
}

}  // namespace
}  // namespace velmora::update
