// The overlay's figures from presents on a made-up clock, and the panel built
// from them: layout bounds, sensors lines, palettes and corners.
#include "probe/overlay_panel.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora::probe;

namespace {

constexpr std::uint64_t MS = 1'000'000;
constexpr std::uint64_t T0 = 1000ull * 1'000'000'000ull;  // an arbitrary monotonic start

// Presents `n` frames `ms` apart after `t`; returns the last present's time.
std::uint64_t present(FrameStats& s, std::uint64_t t, int n, double ms) {
    for (int i = 0; i < n; ++i) {
        t += static_cast<std::uint64_t>(ms * MS);
        s.add_present(t);
    }
    return t;
}

}  // namespace

TEST(FrameStats, SteadyFramesGiveTheirRateTimeAndLow) {
    auto s = std::make_unique<FrameStats>();
    s->add_present(T0);
    EXPECT_FALSE(s->figures().has_rate);
    present(*s, T0, 100, 10.0);  // one second at 100 FPS
    const PanelFigures& f = s->figures();
    ASSERT_TRUE(f.has_rate);
    EXPECT_NEAR(f.fps, 100.0, 0.5);
    EXPECT_NEAR(f.frame_ms, 10.0, 0.01);
    ASSERT_TRUE(f.has_low);
    EXPECT_NEAR(f.low_1pct_fps, 100.0, 100.0 * 0.04);  // within one bin
    EXPECT_NEAR(f.graph_ms[GRAPH_COLUMNS - 1], 10.0, 0.01);
}

TEST(FrameStats, TheLowIsTheFrameAtTheSlowestPercentOfTheLastMinute) {
    struct Case {
        int slow_frames;  // 50 ms frames among 1000 of 10 ms
        double want_low;  // FPS
    } cases[] = {{0, 100.0}, {5, 100.0}, {10, 20.0}, {40, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slow_frames);
        auto s = std::make_unique<FrameStats>();
        s->add_present(T0);
        std::uint64_t t = present(*s, T0, 1000, 10.0);
        t = present(*s, t, c.slow_frames, 50.0);
        present(*s, t, 60, 10.0);  // past the next refresh of the figures
        ASSERT_TRUE(s->figures().has_low);
        EXPECT_NEAR(s->figures().low_1pct_fps, c.want_low, c.want_low * 0.04);
    }
}

TEST(FrameStats, OldFramesLeaveTheLowAndTheGraph) {
    auto s = std::make_unique<FrameStats>();
    s->add_present(T0);
    std::uint64_t t = present(*s, T0, 30, 200.0);  // slow start: 6 s at 5 FPS
    t = present(*s, t, 6100, 10.0);                // then 61 s at 100 FPS
    EXPECT_NEAR(s->figures().low_1pct_fps, 100.0, 4.0);
    for (int i = 0; i < GRAPH_COLUMNS; ++i) EXPECT_LT(s->figures().graph_ms[i], 11.0f);
    // A pause longer than the graph leaves only the frame that ended it.
    present(*s, t, 1, 5000.0);
    int columns = 0;
    for (int i = 0; i < GRAPH_COLUMNS; ++i) columns += s->figures().graph_ms[i] > 0 ? 1 : 0;
    EXPECT_EQ(columns, 1);
}

TEST(FrameStats, BinsRoundTripWithinFourPercent) {
    for (double ms : {0.25, 1.0, 6.94, 16.67, 33.3, 100.0, 1500.0}) {
        const double back = FrameStats::bin_ms(FrameStats::bin_of(ms));
        EXPECT_NEAR(back, ms, ms * 0.04) << ms;
    }
    EXPECT_EQ(FrameStats::bin_of(0.0), 0);
    EXPECT_EQ(FrameStats::bin_of(1e9), LOW_BINS - 1);
}

namespace {

bool inside(const Panel& p) {
    for (std::uint32_t i = 0; i < p.vertex_count; ++i) {
        const OverlayVertex& v = p.vertices[i];
        if (v.x < 0 || v.y < 0 || v.x > p.width || v.y > p.height || v.u < 0 || v.u > 1 || v.v < 0 || v.v > 1)
            return false;
    }
    return true;
}

}  // namespace

TEST(Panel, SensorsAddTheirLinesAndEverythingStaysInsideThePanel) {
    auto stats = std::make_unique<FrameStats>();
    stats->add_present(T0);
    present(*stats, T0, 200, 7.0);
    auto bare = std::make_unique<Panel>();
    build_panel(stats->figures(), PanelSensors{}, false, *bare);
    PanelSensors sensors;
    sensors.flags = HUD_FLAG_CPU_TEMP | HUD_FLAG_GPU_LOAD;
    sensors.cpu_temp_c = 97;
    sensors.gpu_load_pct = 100;
    auto full = std::make_unique<Panel>();
    build_panel(stats->figures(), sensors, false, *full);
    EXPECT_GT(bare->vertex_count, 6u * 20);  // background, edge, text, graph
    EXPECT_LE(full->vertex_count, PANEL_MAX_VERTICES);
    EXPECT_GT(full->vertex_count, bare->vertex_count);
    EXPECT_GT(full->height, bare->height);
    EXPECT_EQ(full->vertex_count % 6, 0u);
    EXPECT_TRUE(inside(*bare));
    EXPECT_TRUE(inside(*full));
}

TEST(Panel, ThePalettesDifferAndFollowVelmorasCards) {
    PanelFigures none;
    auto dark = std::make_unique<Panel>();
    auto light = std::make_unique<Panel>();
    build_panel(none, PanelSensors{}, false, *dark);
    build_panel(none, PanelSensors{}, true, *light);
    // The first quad is the card; the second its accent edge (RGBA, R lowest).
    EXPECT_EQ(dark->vertices[0].rgba & 0xffffffu, 0x1a1a1au);
    EXPECT_EQ(light->vertices[0].rgba & 0xffffffu, 0xffffffu);
    EXPECT_EQ(dark->vertices[6].rgba, 0xff23a6f5u);
    EXPECT_EQ(light->vertices[6].rgba, 0xff0677d9u);
}

TEST(Panel, CornersPlaceThePanelInsideTheImage) {
    struct Case {
        HudCorner corner;
        float w, h, want_x, want_y;
    } cases[] = {
        {HudCorner::TOP_LEFT, 1920, 1080, 16, 16},
        {HudCorner::TOP_RIGHT, 1920, 1080, 1920 - 200 - 16, 16},
        {HudCorner::BOTTOM_LEFT, 1920, 1080, 16, 1080 - 100 - 16},
        {HudCorner::BOTTOM_RIGHT, 1920, 1080, 1920 - 200 - 16, 1080 - 100 - 16},
        {HudCorner::BOTTOM_RIGHT, 150, 80, 0, 0},  // larger than the image: from its corner, cut
        {HudCorner::TOP_LEFT, 210, 110, 10, 10},
    };
    for (const Case& c : cases) {
        float x = -1, y = -1;
        panel_origin(c.corner, c.w, c.h, 200, 100, x, y);
        EXPECT_FLOAT_EQ(x, c.want_x);
        EXPECT_FLOAT_EQ(y, c.want_y);
    }
    EXPECT_FLOAT_EQ(panel_scale(360), 1.0f);
    EXPECT_FLOAT_EQ(panel_scale(1080), 2.0f);
    EXPECT_FLOAT_EQ(panel_scale(2160), 3.0f);
}
