#include "ai/fps_drop_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "analysis_test_util.hpp"
#include "common/clock.hpp"

namespace velmora::ai {
namespace {

using test::frame;

constexpr double T0 = 5000.0;  // s, snapshot timestamps start here

// Pushes one snapshot every `step` s from `from` to `to` (both included); returns how many events fired.
int feed(FpsDropDetector& det, double from, double to, double step, std::optional<double> fps) {
    int events = 0;
    const int n = static_cast<int>(std::lround((to - from) / step));
    for (int i = 0; i <= n; ++i)
        if (det.push(frame(from + i * step, fps))) ++events;
    return events;
}

struct DropCase {
    const char* name;
    double steady_fps;
    std::optional<double> current_fps;
    bool current_fps_ok;
    std::optional<double> expected_baseline;  // absent: no event
    double expected_drop_pct;
};

class FpsDropCases : public ::testing::TestWithParam<DropCase> {};

TEST_P(FpsDropCases, SteadyThenOneSnapshot) {
    const DropCase& c = GetParam();
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    ASSERT_EQ(feed(det, T0, T0 + 6.0, 0.5, c.steady_fps), 0);
    auto ev = det.push(frame(T0 + 6.5, c.current_fps, std::nullopt, c.current_fps_ok));
    if (!c.expected_baseline) {
        EXPECT_FALSE(ev.has_value());
        return;
    }
    ASSERT_TRUE(ev.has_value());
    EXPECT_DOUBLE_EQ(ev->baseline_fps, *c.expected_baseline);
    EXPECT_NEAR(ev->drop_pct, c.expected_drop_pct, 1e-9);
    EXPECT_DOUBLE_EQ(ev->detected_at, T0 + 6.5);
    EXPECT_DOUBLE_EQ(ev->during.timestamp, T0 + 6.5);
    EXPECT_EQ(ev->during.fps, c.current_fps);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, T0 + 2.5);  // exactly lookback before
    EXPECT_EQ(ev->before.fps, c.steady_fps);
}

INSTANTIATE_TEST_SUITE_P(Table, FpsDropCases,
                         ::testing::Values(DropCase{"exact_ratio_triggers", 100.0, 70.0, true, 100.0, 30.0},
                                           DropCase{"just_under_ratio", 100.0, 71.0, true, std::nullopt, 0.0},
                                           DropCase{"deep_drop", 100.0, 20.0, true, 100.0, 80.0},
                                           DropCase{"current_exactly_10", 100.0, 10.0, true, 100.0, 90.0},
                                           DropCase{"current_below_10", 100.0, 9.9, true, std::nullopt, 0.0},
                                           DropCase{"current_absent", 100.0, std::nullopt, true, std::nullopt, 0.0},
                                           DropCase{"current_nan", 100.0, std::numeric_limits<double>::quiet_NaN(),
                                                    true, std::nullopt, 0.0},
                                           DropCase{"current_infinite", 100.0, -std::numeric_limits<double>::infinity(),
                                                    true, std::nullopt, 0.0},
                                           DropCase{"fps_ok_false", 100.0, 50.0, false, std::nullopt, 0.0},
                                           DropCase{"baseline_exactly_40", 40.0, 28.0, true, 40.0, 30.0},
                                           DropCase{"baseline_39_9", 39.9, 20.0, true, std::nullopt, 0.0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FpsDropDetector, UntriggeringSnapshotsStillCountAsHistory) {
    // 9.9 FPS never triggers, however deep the fall from 100, but it is buffered: at
    // T0 + 6.5 the sample nearest to t-4 is a 9.9 FPS one, below the 40 FPS floor.
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    EXPECT_EQ(feed(det, T0, T0 + 2.0, 0.5, 100.0), 0);
    EXPECT_EQ(feed(det, T0 + 2.5, T0 + 6.0, 0.5, 9.9), 0);
    EXPECT_FALSE(det.push(frame(T0 + 6.5, 50.0)));
    // The same history without the slow samples does fire.
    FpsDropDetector fresh({}, clock);
    EXPECT_EQ(feed(fresh, T0, T0 + 2.0, 0.5, 100.0), 0);
    EXPECT_TRUE(fresh.push(frame(T0 + 6.5 - 2.0, 50.0)));
}

struct NearCase {
    const char* name;
    double last_sample;  // s after T0 of the last buffered 100 FPS sample
    bool event;
};

class FpsDropNearest : public ::testing::TestWithParam<NearCase> {};

TEST_P(FpsDropNearest, BeforeSampleMustLieWithinTwoSeconds) {
    // Samples from T0 to the last one, then a gap, then a drop at T0 + 8: the target is T0 + 4.
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    feed(det, T0, T0 + GetParam().last_sample, 0.5, 100.0);
    auto ev = det.push(frame(T0 + 8.0, 50.0));
    EXPECT_EQ(ev.has_value(), GetParam().event);
    if (ev) {
        EXPECT_DOUBLE_EQ(ev->before.timestamp, T0 + GetParam().last_sample);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FpsDropNearest,
                         ::testing::Values(NearCase{"distance_exactly_2", 2.0, true},
                                           NearCase{"distance_2_5", 1.5, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FpsDropDetector, NoHistoryRightAfterStart) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    EXPECT_FALSE(det.push(frame(T0, 100.0)));
    EXPECT_FALSE(det.push(frame(T0 + 0.5, 20.0)));
}

TEST(FpsDropDetector, AbsentFpsSamplesAreSkippedWhenSeekingBefore) {
    // Only absent-FPS samples near the target: no "before" sample, so no event.
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    feed(det, T0, T0 + 6.0, 0.5, std::nullopt);
    EXPECT_FALSE(det.push(frame(T0 + 6.5, 20.0)));
}

TEST(FpsDropDetector, BaselineFallsBackToBeforeSample) {
    // Window [t-6, t-3.5] holds only FPS 0 and absent samples; "before" is the 80 FPS sample at t-3.
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 6.0, 0.0));
    det.push(frame(t - 4.5, std::nullopt));
    det.push(frame(t - 4.0, std::nullopt));
    det.push(frame(t - 3.0, 80.0));
    auto ev = det.push(frame(t, 50.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->baseline_fps, 80.0);
    EXPECT_DOUBLE_EQ(ev->drop_pct, 37.5);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, t - 3.0);
}

TEST(FpsDropDetector, ZeroFpsSampleCanBeBeforeAndBlocksTheEvent) {
    // FPS 0 is a present value: nearest to t-4, it becomes "before" and fails the 40 FPS floor.
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 5.0, 100.0));
    det.push(frame(t - 4.0, 0.0));
    det.push(frame(t - 3.5, 100.0));
    EXPECT_FALSE(det.push(frame(t, 20.0)));
}

TEST(FpsDropDetector, BaselineIsTheWindowMeanNotTheBeforeSample) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    const double t = T0 + 10.0;
    // Window [t-6, t-3.5] holds 120, 100 and 80; the 60 FPS samples lie just outside it.
    for (auto [dt, fps] : {std::pair{6.5, 60.0}, {6.0, 120.0}, {4.0, 100.0}, {3.5, 80.0}, {3.0, 60.0}})
        ASSERT_FALSE(det.push(frame(t - dt, fps)));
    auto ev = det.push(frame(t, 60.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->baseline_fps, 100.0);
    EXPECT_DOUBLE_EQ(ev->before.fps.value(), 100.0);
}

TEST(FpsDropDetector, EqualDistanceTieGoesToTheOlderSample) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 4.5, 100.0));
    det.push(frame(t - 3.5, 90.0));
    auto ev = det.push(frame(t, 40.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, t - 4.5);
    EXPECT_DOUBLE_EQ(ev->baseline_fps, 95.0);
}

// One steady stretch and a drop, starting at `start`; returns whether the drop fired.
bool drop_round(FpsDropDetector& det, double start) {
    feed(det, start, start + 6.0, 0.5, 100.0);
    return det.push(frame(start + 6.5, 40.0)).has_value();
}

TEST(FpsDropDetector, CooldownRunsOnTheWallClock) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    EXPECT_TRUE(drop_round(det, T0));
    // Snapshot time moves on by minutes, the wall clock does not: still cooling down.
    EXPECT_FALSE(drop_round(det, T0 + 300.0));
    clock.set_wall(1'700'000'044.9);
    EXPECT_FALSE(drop_round(det, T0 + 600.0));
    clock.set_wall(1'700'000'045.0);
    EXPECT_TRUE(drop_round(det, T0 + 900.0));
    // A continuing, deepening drop right after the event is not reported again.
    EXPECT_FALSE(det.push(frame(T0 + 907.0, 20.0)));
}

TEST(FpsDropDetector, BufferIsBoundedAt64Entries) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    feed(det, T0, T0 + 9.9, 0.1, 100.0);
    EXPECT_EQ(det.buffered(), 64u);
}

TEST(FpsDropDetector, FastPollingLimitsHistoryByCount) {
    // At 25 ms per snapshot, 64 entries span 1.6 s: nothing lies within 2 s of t-4.
    common::ManualClock clock;
    FpsDropDetector fast({}, clock);
    feed(fast, T0, T0 + 10.0, 0.025, 100.0);
    EXPECT_FALSE(fast.push(frame(T0 + 10.025, 30.0)));
    // At 100 ms they span 6.4 s and the same drop is found.
    FpsDropDetector slow({}, clock);
    feed(slow, T0, T0 + 10.0, 0.1, 100.0);
    auto ev = slow.push(frame(T0 + 10.1, 30.0));
    ASSERT_TRUE(ev);  // the ring has wrapped; "before" is still the right slot
    EXPECT_NEAR(ev->before.timestamp, T0 + 6.1, 1e-9);
}

TEST(FpsDropDetector, PruneKeepsEntryExactlyHistoryOld) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    det.push(frame(T0, 100.0));
    det.push(frame(T0 + 12.0, 100.0));
    EXPECT_EQ(det.buffered(), 2u);
    det.push(frame(T0 + 12.5, 100.0));
    EXPECT_EQ(det.buffered(), 2u);
}

TEST(FpsDropDetector, BadInputsNeverThrowOrFireFalsely) {
    common::ManualClock clock;
    FpsDropDetector det({}, clock);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite timestamps are ignored, out-of-order and non-finite FPS values are survivable.
    EXPECT_FALSE(det.push(frame(nan, 100.0)));
    EXPECT_FALSE(det.push(frame(inf, 100.0)));
    EXPECT_EQ(det.buffered(), 0u);
    for (double t : {T0 + 5.0, T0 + 1.0, T0 + 3.0, T0 + 2.0}) EXPECT_FALSE(det.push(frame(t, nan)));
    EXPECT_FALSE(det.push(frame(T0 + 4.0, inf)));
    EXPECT_FALSE(det.push(frame(T0 + 4.5, -50.0)));
    // The detector still works afterwards.
    EXPECT_TRUE(drop_round(det, T0 + 100.0));
}

}  // namespace
}  // namespace velmora::ai
