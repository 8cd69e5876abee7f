#include "common/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "version/version.hpp"

using velmora::common::fixed;
using velmora::common::shortest;
using velmora::common::whole;

TEST(Format, FixedRoundsHalfToEvenOnTheBinaryValue) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {12.25, 1, "12.2"}, {12.35, 1, "12.3"},  // 12.35 is 12.3499… in binary
        {48.5, 0, "48"},    {45.5, 0, "46"},
        {44.5, 0, "44"},    {2.675, 2, "2.67"},
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
        {-1.5, 0, "-2"},    {1234.5678, 3, "1234.568"},
        {0.0, 1, "0.0"},    {1e20, 0, "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(whole(48.5), "48");
    EXPECT_EQ(whole(12.5), "12");
    EXPECT_EQ(whole(13.5), "14");
}

TEST(Format, ShortestRoundTripAlwaysHasADecimalPoint) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {45.0, "45.0"},
        {37.5, "37.5"},
        {1000.0 / 60.0, "16.666666666666668"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-3.25, "-3.25"},
        {123456789012345.0, "123456789012345.0"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {0.0, "0.0"},
        {100.0, "100.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest(c.value), c.text);
    EXPECT_EQ(shortest(std::nan("")), "nan");
    EXPECT_EQ(shortest(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Format, NanAndInfinityCountAsAbsent) {
    using velmora::common::has_number;
    EXPECT_TRUE(has_number(0.0));
    EXPECT_FALSE(has_number(std::nullopt));
    EXPECT_FALSE(has_number(std::nan("")));
    EXPECT_FALSE(has_number(std::numeric_limits<double>::infinity()));
}

TEST(Version, DisplayVersionFollowsTheLanguageCode) {
    using velmora::version::display_version;
    EXPECT_EQ(display_version("EN-us"), "Version 0.8.4 (beta)");
    EXPECT_EQ(display_version("en"), "Version 0.8.4 (beta)");
    EXPECT_EQ(display_version(""), "Versão 0.8.4 (beta)");
    EXPECT_EQ(display_version("pt"), "Versão 0.8.4 (beta)");
    EXPECT_EQ(display_version("fr"), "Versão 0.8.4 (beta)");
}
