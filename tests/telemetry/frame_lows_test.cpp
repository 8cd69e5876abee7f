#include "telemetry/frame_lows.hpp"

#include <gtest/gtest.h>

#include <cmath>

using velmora::telemetry::FrameLowTracker;

TEST(FrameLows, TwentySamplesAreNeededAndTheLargestFrameTimeWinsBelow200) {
    FrameLowTracker t;
    for (int i = 1; i <= 19; ++i) {
        auto st = t.push(std::nullopt, 10.0 + i);
        EXPECT_FALSE(st.fps_1pct.has_value());
        EXPECT_EQ(st.samples, i);
    }
    auto st = t.push(std::nullopt, 5.0);
    ASSERT_TRUE(st.fps_1pct && st.fps_01pct);
    EXPECT_DOUBLE_EQ(*st.fps_1pct, 1000.0 / 29.0);
    EXPECT_DOUBLE_EQ(*st.fps_01pct, 1000.0 / 29.0);
    EXPECT_DOUBLE_EQ(*st.frametime_p99_ms, 29.0);
}

TEST(FrameLows, PercentilePositionsFollowTheSampleCount) {
    // Frame times 1..n ms: the value at ascending index i is i + 1.
    struct Case {
        int n;
        double p99;
        double p999;
    } cases[] = {{20, 20, 20}, {199, 199, 199}, {200, 199, 200}, {299, 298, 299}, {360, 358, 360}, {1000, 991, 1000}};
    for (const auto& c : cases) {
        FrameLowTracker t(c.n);
        for (int i = c.n; i >= 1; --i) t.push(std::nullopt, static_cast<double>(i));  // order must not matter
        auto st = t.stats();
        EXPECT_EQ(st.samples, c.n);
        EXPECT_DOUBLE_EQ(*st.frametime_p99_ms, c.p99) << c.n;
        EXPECT_DOUBLE_EQ(*st.fps_01pct, 1000.0 / c.p999) << c.n;
    }
    FrameLowTracker big(2000);
    for (int i = 1; i <= 2000; ++i) big.push(std::nullopt, static_cast<double>(i));
    EXPECT_DOUBLE_EQ(*big.stats().frametime_p99_ms, 1981.0);    // twentieth largest
    EXPECT_DOUBLE_EQ(*big.stats().fps_01pct, 1000.0 / 1999.0);  // second largest
}

TEST(FrameLows, InputRules) {
    FrameLowTracker t;
    EXPECT_EQ(t.push(0.0, std::nullopt).samples, 0);           // fps 0 adds nothing
    EXPECT_EQ(t.push(std::nullopt, -4.0).samples, 0);          // negative frame time
    EXPECT_EQ(t.push(std::nullopt, std::nan("")).samples, 0);  // NaN is no reading
    EXPECT_EQ(t.push(std::nullopt, std::nullopt).samples, 0);
    EXPECT_EQ(t.push(50.0, std::nullopt).samples, 1);  // 1000 / 50 = 20 ms
    for (int i = 0; i < 19; ++i) t.push(100.0, 20.0);  // frame time wins over fps
    EXPECT_DOUBLE_EQ(*t.stats().frametime_p99_ms, 20.0);
}

TEST(FrameLows, CapacityIsAtLeastFiftyAndKeepsTheNewest) {
    EXPECT_EQ(FrameLowTracker(10).capacity(), 50u);
    FrameLowTracker t(360);
    for (int i = 0; i < 40; ++i) t.push(std::nullopt, 500.0);  // old spikes, pushed out below
    for (int i = 0; i < 360; ++i) t.push(std::nullopt, 10.0);
    auto st = t.stats();
    EXPECT_EQ(st.samples, 360);
    EXPECT_DOUBLE_EQ(*st.frametime_p99_ms, 10.0);
}
