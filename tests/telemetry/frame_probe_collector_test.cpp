// The frame probe as the collector's frame source: status, naming and lows.
#include <gtest/gtest.h>

#include "telemetry/fake_sources.hpp"
#include "telemetry/metrics_collector.hpp"

using namespace velmora::telemetry;
using velmora::test::Rig;

namespace {

struct FakeFrameProbe : FrameProbeSource {
    std::optional<FrameProbeMetrics> value;
    int reads = 0;
    std::optional<FrameProbeMetrics> read() override {
        ++reads;
        return value;
    }
};

FrameProbeMetrics frames_of(const std::string& name, long long pid, std::vector<double> ft) {
    FrameProbeMetrics m;
    m.process_name = name;
    m.process_pid = pid;
    double sum = 0;
    for (double v : ft) sum += v;
    m.frametime_ms = sum / static_cast<double>(ft.size());
    m.fps = 1000.0 / *m.frametime_ms;
    m.frames = static_cast<long long>(ft.size());
    m.frame_times_ms = std::move(ft);
    return m;
}

struct ProbeHarness {
    Rig rig;
    FakeFrameProbe* probe;
    std::unique_ptr<MetricsCollector> collector;
    explicit ProbeHarness(bool sensors = true) : rig(sensors) {
        auto p = std::make_unique<FakeFrameProbe>();
        probe = p.get();
        rig.sources.frame_probe = std::move(p);
        if (sensors) rig.sensors->value = SensorTreeMetrics{};
        collector = std::make_unique<MetricsCollector>(std::move(rig.sources), 500, false, [] { return false; });
    }
    HardwareSnapshot poll() { return collector->_poll_once(); }
};

}  // namespace

TEST(FrameProbeCollector, StatusAndNamingFollowTheProbeLikeRtss) {
    struct Case {
        const char* what;
        bool sensors;
        std::optional<FrameProbeMetrics> probe;
        ConnectionStatus status;
        FpsSource source;
        std::optional<std::string> name;
    };
    FrameProbeMetrics idle;
    idle.process_name = "vkcube";
    idle.process_pid = 77;
    const Case cases[] = {
        {"frames with sensors", true, frames_of("/usr/bin/vkcube", 77, {16.0, 17.0}), ConnectionStatus::CONNECTED,
         FpsSource::FRAME_PROBE, "vkcube"},
        {"frames without sensors", false, frames_of("vkcube", 77, {16.0}), ConnectionStatus::PARTIAL,
         FpsSource::FRAME_PROBE, "vkcube"},
        {"a game that did not present since the last poll", true, idle, ConnectionStatus::NO_GAME, FpsSource::NONE,
         "vkcube"},
        {"no ring", true, std::nullopt, ConnectionStatus::FPS_OFFLINE, FpsSource::NONE, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeHarness h(c.sensors);
        h.probe->value = c.probe;
        auto s = h.poll();
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.fps_source, c.source);
        EXPECT_EQ(s.process_name, c.name);
        EXPECT_EQ(s.frame_probe_online, c.probe.has_value());
        EXPECT_FALSE(s.rtss_online);
    }
}

TEST(FrameProbeCollector, RtssThatDeliversIsPreferredAndTheProbeIsNotAsked) {
    ProbeHarness h;
    RtssMetrics r;
    r.fps = 60.0;
    r.frametime_ms = 16.7;
    r.process_name = "game.exe";
    r.process_pid = 5;
    h.rig.rtss->value = r;
    h.probe->value = frames_of("vkcube", 77, {10.0});
    auto s = h.poll();
    EXPECT_EQ(s.fps_source, FpsSource::RTSS);
    EXPECT_EQ(h.probe->reads, 0);
}

TEST(FrameProbeCollector, FrameTimesReachTheSnapshotAndFeedTheExactLows) {
    ProbeHarness h;
    std::vector<double> ft(99, 10.0);
    ft.push_back(50.0);  // 100 frames: the slowest 1 % is this one
    h.probe->value = frames_of("vkcube", 77, ft);
    auto s = h.poll();
    EXPECT_EQ(s.frame_times_ms, ft);
    EXPECT_DOUBLE_EQ(*s.lows_60s.fps_1pct_percentile, 20.0);
    EXPECT_DOUBLE_EQ(*s.lows_session.fps_1pct_average, 20.0);
    EXPECT_FALSE(s.lows_60s.fps_01pct_percentile);  // fewer than 1000 frames

    // A poll without frames keeps the session; the figures wait for frames.
    h.probe->value.reset();
    auto gap = h.poll();
    EXPECT_FALSE(gap.lows_session.fps_1pct_percentile);
    h.probe->value = frames_of("vkcube", 77, {10.0});
    EXPECT_EQ(h.poll().lows_session.frames, 101);
}

TEST(FrameProbeCollector, AnotherGameStartsTheLowsAfresh) {
    ProbeHarness h;
    for (int i = 0; i < 25; ++i) {
        h.probe->value = frames_of("first", 1, std::vector<double>(10, 10.0));
        h.poll();
    }
    auto before = h.poll();
    EXPECT_TRUE(before.fps_1pct);  // the per-poll estimate has its 20 samples
    EXPECT_EQ(before.lows_session.frames, 260);
    h.probe->value = frames_of("second", 2, std::vector<double>(10, 20.0));
    auto after = h.poll();
    EXPECT_FALSE(after.fps_1pct);
    EXPECT_EQ(after.lows_session.frames, 10);
}

TEST(FrameProbeCollector, PresentMonFrameTimesReachTheSnapshot) {
    Rig rig;
    rig.sensors->value = SensorTreeMetrics{};
    PresentMonMetrics pm;
    pm.fps = 100.0;
    pm.frametime_ms = 10.0;
    pm.process_name = "game.exe";
    pm.process_pid = 9;
    pm.frame_times_ms = {9.0, 10.0, 11.0};
    rig.presentmon->value = pm;
    MetricsCollector c(std::move(rig.sources), 500, true, [] { return true; });
    auto s = c._poll_once();
    EXPECT_EQ(s.fps_source, FpsSource::PRESENTMON);
    EXPECT_EQ(s.frame_times_ms, pm.frame_times_ms);
    EXPECT_EQ(s.lows_session.frames, 3);
}

// A frame rate no game shows never leaves the collector: a forged ring's
// million frames a second is no reading, and implausible frame times are
// dropped from the per-frame lists and counted.
TEST(FrameProbeCollector, ImplausibleFrameRatesAreNoReading) {
    struct Case {
        const char* what;
        std::vector<double> frame_times_ms;
        bool fps_ok;
        long long dropped;
    };
    const Case cases[] = {
        {"a forged million frames a second", {0.001, 0.001, 0.001}, false, 0},
        {"one frame of 20 s", {20000.0}, false, 0},
        {"plausible frames, one 0.01 ms among them", {16.0, 0.01, 16.0}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeHarness h;
        h.probe->value = frames_of("game", 77, c.frame_times_ms);
        auto s = h.poll();
        EXPECT_EQ(s.fps_ok, c.fps_ok);
        EXPECT_EQ(s.fps.has_value(), c.fps_ok);
        EXPECT_EQ(s.implausible_frames, c.dropped);
        for (double ft : s.frame_times_ms) EXPECT_GE(ft, 0.05);
    }
}

// A freeze inside a poll: the slowest frame is handed on, not only the mean.
TEST(FrameProbeCollector, SlowestFrameOfThePollIsHandedOn) {
    ProbeHarness h;
    h.probe->value = frames_of("game", 77, {16.0, 1200.0, 16.0, 16.0});
    auto s = h.poll();
    ASSERT_TRUE(s.frametime_max_ms);
    EXPECT_DOUBLE_EQ(*s.frametime_max_ms, 1200.0);
    EXPECT_DOUBLE_EQ(*s.frametime_ms, 312.0);
}

// When the game ends, its name goes with it: it is not kept until another
// game appears. While its process still runs (menus, loading) it stays named.
TEST(FrameProbeCollector, AnEndedGameIsNoLongerNamed) {
    ProbeHarness h;
    h.probe->value = frames_of("vkcube", 77, {16.0, 17.0});
    ASSERT_EQ(h.poll().process_name, "vkcube");
    h.probe->value.reset();                      // no ring any more
    EXPECT_EQ(h.poll().process_name, "vkcube");  // its process still runs
    // Gone, though a listing taken before it ended still names it.
    h.rig.processes->running = {{77, "vkcube"}};
    h.rig.processes->gone.insert(77);
    auto s = h.poll();
    EXPECT_FALSE(s.process_name);
    EXPECT_FALSE(s.process_pid);
    EXPECT_FALSE(h.poll().process_name);  // and not again later
}
