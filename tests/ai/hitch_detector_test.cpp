#include "ai/hitch_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "analysis_test_util.hpp"
#include "common/clock.hpp"

namespace velmora::ai {
namespace {

using test::frame;

constexpr double T0 = 8000.0;  // s, snapshot timestamps start here

// Baseline frame times every 0.5 s from T0 to T0 + 7 (15 samples, FPS from the frame time).
void steady(HitchDetector& det, double ft_ms, double start = T0) {
    for (int i = 0; i <= 14; ++i) det.push(frame(start + 0.5 * i, 1000.0 / ft_ms, ft_ms));
}

struct SpikeCase {
    const char* name;
    double baseline_ms;
    double spike_ms;
    bool event;
};

class HitchSpikes : public ::testing::TestWithParam<SpikeCase> {};

TEST_P(HitchSpikes, ThresholdIsTheLargerOfAbsoluteAndRelative) {
    const SpikeCase& c = GetParam();
    common::ManualClock clock;
    HitchDetector det({}, clock);
    steady(det, c.baseline_ms);
    auto ev = det.push(frame(T0 + 7.5, 1000.0 / c.spike_ms, c.spike_ms));
    ASSERT_EQ(ev.has_value(), c.event);
    if (!ev) return;
    EXPECT_DOUBLE_EQ(ev->baseline_ft_ms, c.baseline_ms);
    EXPECT_DOUBLE_EQ(ev->spike_ft_ms, c.spike_ms);
    EXPECT_DOUBLE_EQ(ev->spike_ratio, c.spike_ms / c.baseline_ms);
    EXPECT_DOUBLE_EQ(ev->detected_at, T0 + 7.5);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, T0 + 3.5);
    EXPECT_DOUBLE_EQ(ev->during.timestamp, T0 + 7.5);
}

INSTANTIATE_TEST_SUITE_P(Table, HitchSpikes,
                         ::testing::Values(SpikeCase{"ft16_7_spike45_below_absolute", 16.7, 45.0, false},
                                           SpikeCase{"ft16_7_spike50_triggers", 16.7, 50.0, true},
                                           SpikeCase{"ft30_spike60_below_relative", 30.0, 60.0, false},
                                           SpikeCase{"ft30_spike75_triggers", 30.0, 75.0, true},
                                           SpikeCase{"baseline_3_9_disables", 3.9, 60.0, false},
                                           SpikeCase{"baseline_4_0_accepted", 4.0, 50.0, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Where every frame is seen, a freeze inside one poll is a hitch even though
// the poll's mean frame time barely moved; without that stream the mean decides.
TEST(HitchDetector, SlowestFrameOfThePollIsTheSpikeWhereFramesAreSeen) {
    struct Case {
        const char* what;
        std::optional<double> slowest_ms;
        bool event;
    };
    const Case cases[] = {
        {"a 1.2 s freeze among 16.7 ms frames", 1200.0, true},
        {"per-poll source only", std::nullopt, false},
        {"slowest frame within the normal jitter", 20.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        common::ManualClock clock;
        HitchDetector det({}, clock);
        steady(det, 16.7);
        auto snap = frame(T0 + 7.5, 55.0, 18.2);  // the freeze's poll: its mean frame time
        snap.frametime_max_ms = c.slowest_ms;
        auto ev = det.push(snap);
        ASSERT_EQ(ev.has_value(), c.event);
        if (ev) {
            EXPECT_DOUBLE_EQ(ev->spike_ft_ms, *c.slowest_ms);
        }
    }
}

TEST(HitchDetector, Spike50OnSixtyFpsHasRatioAboutThree) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    steady(det, 16.7);
    auto ev = det.push(frame(T0 + 7.5, 20.0, 50.0));
    ASSERT_TRUE(ev);
    EXPECT_NEAR(ev->spike_ratio, 2.99, 0.005);
}

struct GateCase {
    const char* name;
    std::optional<double> fps;
    std::optional<double> ft;
    bool fps_ok;
    bool event;
};

class HitchGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(HitchGates, SpikeSnapshotConditions) {
    const GateCase& c = GetParam();
    common::ManualClock clock;
    HitchDetector det({}, clock);
    steady(det, 16.7);
    EXPECT_EQ(det.push(frame(T0 + 7.5, c.fps, c.ft, c.fps_ok)).has_value(), c.event);
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Table, HitchGates,
                         ::testing::Values(GateCase{"fps_absent_triggers", std::nullopt, 80.0, true, true},
                                           GateCase{"fps_exactly_10_triggers", 10.0, 80.0, true, true},
                                           GateCase{"fps_5_blocks", 5.0, 80.0, true, false},
                                           GateCase{"fps_nan_counts_absent", NaN, 80.0, true, true},
                                           GateCase{"fps_ok_false", 12.5, 80.0, false, false},
                                           GateCase{"ft_absent", 12.5, std::nullopt, true, false},
                                           GateCase{"ft_zero", 12.5, 0.0, true, false},
                                           GateCase{"ft_negative", 12.5, -80.0, true, false},
                                           GateCase{"ft_nan", 12.5, NaN, true, false},
                                           GateCase{"ft_infinite", 12.5, Inf, true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct CountCase {
    const char* name;
    int samples;
    bool event;
};

class HitchMinSamples : public ::testing::TestWithParam<CountCase> {};

TEST_P(HitchMinSamples, BaselineNeedsThreeFrameTimes) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    for (int i = 0; i < GetParam().samples; ++i) det.push(frame(t - 3.0 - 0.5 * i, 60.0, 16.7));
    EXPECT_EQ(det.push(frame(t, 15.0, 66.0)).has_value(), GetParam().event);
}

INSTANTIATE_TEST_SUITE_P(Table, HitchMinSamples,
                         ::testing::Values(CountCase{"two", 2, false}, CountCase{"three", 3, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HitchDetector, ZeroAndAbsentFrameTimesNeverEnterTheBaseline) {
    // Two real frame times among zeros and absences: too few for a baseline.
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 6.0, 60.0, 16.7));
    det.push(frame(t - 5.0, 60.0, 0.0));
    det.push(frame(t - 4.0, 60.0, std::nullopt));
    det.push(frame(t - 3.0, 60.0, -16.7));
    det.push(frame(t - 2.0, 60.0, NaN));
    det.push(frame(t - 1.0, 60.0, 16.7));
    EXPECT_FALSE(det.push(frame(t, 15.0, 66.0)));
}

TEST(HitchDetector, BaselineWindowEndsBeforeTheSpike) {
    // Samples closer than 0.4 s to the spike are not part of the baseline.
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 2.0, 60.0, 16.0));
    det.push(frame(t - 1.0, 60.0, 16.0));
    det.push(frame(t - 0.3, 60.0, 16.0));
    det.push(frame(t - 0.2, 60.0, 16.0));
    EXPECT_FALSE(det.push(frame(t, 15.0, 66.0)));
}

TEST(HitchDetector, MedianOfEvenCountIsMeanOfMiddleTwo) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    for (double ft : {100.0, 10.0, 14.0, 12.0}) det.push(frame(t - 6.0 + det.buffered(), std::nullopt, ft));
    auto ev = det.push(frame(t, std::nullopt, 50.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->baseline_ft_ms, 13.0);
    EXPECT_DOUBLE_EQ(ev->spike_ratio, 50.0 / 13.0);
}

TEST(HitchDetector, BeforeFallsBackToTheSpikeItself) {
    // Baseline samples exist, but none within 2 s of t-4 (that is, in [t-6, t-2]).
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    for (double dt : {7.0, 6.5, 1.5, 1.0, 0.5}) det.push(frame(t - dt, 60.0, 16.7));
    telemetry::HardwareSnapshot spike = frame(t, 12.0, 83.0);
    spike.cpu_load_pct = 77.0;
    spike.top_processes = "game.exe 40%";
    auto ev = det.push(spike);
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, t);
    EXPECT_EQ(ev->before.cpu_load_pct, 77.0);
    EXPECT_EQ(ev->before.top_processes, "game.exe 40%");
    EXPECT_EQ(ev->during.frametime_ms, 83.0);
}

struct HitchNearCase {
    const char* name;
    std::vector<double> candidates;  // s before the spike of FPS-only samples
    double expected_before;          // s before the spike; 0: the spike itself
};

class HitchNearest : public ::testing::TestWithParam<HitchNearCase> {};

TEST_P(HitchNearest, BeforeWithinTwoSecondsOlderWinsTies) {
    // The baseline frame times lie 3 s or more from t-4; the FPS-only candidates
    // do not enter the baseline.
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    for (double dt : GetParam().candidates) det.push(frame(t - dt, 58.0, std::nullopt));
    for (double dt : {1.0, 0.8, 0.6}) det.push(frame(t - dt, 60.0, 16.7));
    auto ev = det.push(frame(t, 12.0, 83.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, t - GetParam().expected_before);
}

INSTANTIATE_TEST_SUITE_P(Table, HitchNearest,
                         ::testing::Values(HitchNearCase{"distance_exactly_2", {6.0}, 6.0},
                                           HitchNearCase{"distance_2_5_falls_back", {6.5}, 0.0},
                                           HitchNearCase{"equal_distance_older_wins", {5.0, 3.0}, 5.0},
                                           HitchNearCase{"nearest_wins", {5.5, 3.5}, 3.5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HitchDetector, BaselineWindowIsClosedAtBothEnds) {
    // Exactly three frame times, at t-7, t-4 and t-0.4: all three count, so there is a baseline.
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    for (double dt : {7.0, 4.0, 0.4}) det.push(frame(t - dt, 50.0, 20.0));
    auto ev = det.push(frame(t, 16.0, 60.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->baseline_ft_ms, 20.0);
}

TEST(HitchDetector, BeforeMayHaveOnlyAFrameTimeOrOnlyAnFps) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    const double t = T0 + 10.0;
    det.push(frame(t - 7.0, 60.0, 16.7));
    det.push(frame(t - 6.5, 60.0, 16.7));
    det.push(frame(t - 4.0, std::nullopt, std::nullopt));  // neither: skipped
    det.push(frame(t - 3.0, 58.0, std::nullopt));          // FPS only: the nearest usable
    det.push(frame(t - 1.0, 60.0, 16.7));
    auto ev = det.push(frame(t, 12.0, 83.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->before.timestamp, t - 3.0);
}

TEST(HitchDetector, CooldownRunsOnTheWallClock) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    steady(det, 16.7);
    EXPECT_TRUE(det.push(frame(T0 + 7.5, 12.0, 80.0)));
    steady(det, 16.7, T0 + 100.0);
    EXPECT_FALSE(det.push(frame(T0 + 107.5, 12.0, 80.0)));
    clock.set_wall(1'700'000'044.9);
    steady(det, 16.7, T0 + 200.0);
    EXPECT_FALSE(det.push(frame(T0 + 207.5, 12.0, 80.0)));
    clock.set_wall(1'700'000'045.0);
    EXPECT_TRUE(det.push(frame(T0 + 208.0, 12.0, 80.0)));
}

TEST(HitchDetector, BufferIsBoundedAndPrunedByTimestamp) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    for (int i = 0; i < 200; ++i) det.push(frame(T0 + 0.05 * i, 60.0, 16.7));
    EXPECT_EQ(det.buffered(), 64u);
    HitchDetector timed({}, clock);
    timed.push(frame(T0, 60.0, 16.7));
    timed.push(frame(T0 + 12.0, 60.0, 16.7));
    EXPECT_EQ(timed.buffered(), 2u);
    timed.push(frame(T0 + 12.1, 60.0, 16.7));
    EXPECT_EQ(timed.buffered(), 2u);
}

TEST(HitchDetector, OutOfOrderAndNonFiniteInputsAreSurvivable) {
    common::ManualClock clock;
    HitchDetector det({}, clock);
    EXPECT_FALSE(det.push(frame(NaN, 60.0, 200.0)));
    EXPECT_FALSE(det.push(frame(-Inf, 60.0, 200.0)));
    EXPECT_EQ(det.buffered(), 0u);
    for (double dt : {3.0, 6.0, 1.0, 5.0, 2.0}) det.push(frame(T0 + 10.0 - dt, 60.0, 16.0));
    // Out-of-order history still gives the median of what lies in the window.
    auto ev = det.push(frame(T0 + 10.0, 15.0, 70.0));
    ASSERT_TRUE(ev);
    EXPECT_DOUBLE_EQ(ev->baseline_ft_ms, 16.0);
}

}  // namespace
}  // namespace velmora::ai
