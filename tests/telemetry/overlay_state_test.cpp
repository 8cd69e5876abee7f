// The overlay's state as Velmora publishes it: settings from the
// configuration, the state composed from a snapshot, and the file written in
// place and read back by the probe's own reader.
#include "telemetry/overlay_state.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "probe/hud_state_read.hpp"
#include "support/test_support.hpp"

using namespace velmora::telemetry;
using velmora::probe::HudCorner;
using velmora::probe::HudState;

TEST(OverlayState, CornersAreNamedByTheirWords) {
    EXPECT_EQ(hud_corner_named("top-left"), HudCorner::TOP_LEFT);
    EXPECT_EQ(hud_corner_named("top-right"), HudCorner::TOP_RIGHT);
    EXPECT_EQ(hud_corner_named("bottom-left"), HudCorner::BOTTOM_LEFT);
    EXPECT_EQ(hud_corner_named("bottom-right"), HudCorner::BOTTOM_RIGHT);
    for (const char* other : {"", "middle", "Top-Left", "top_left"}) EXPECT_FALSE(hud_corner_named(other)) << other;
}

TEST(OverlayState, ComposedFromTheSnapshotWithOnlyWhatFits) {
    HardwareSnapshot snap;
    snap.cpu_temp_c = 71.5;
    snap.gpu_load_pct = 99.0;
    OverlaySettings set;
    set.visible = false;
    set.games.push_back({"ok.exe", true, HudCorner::TOP_RIGHT, 2000.0});
    set.games.push_back({std::string(64, 'x'), true, HudCorner::TOP_LEFT, 60.0});  // no room for its terminator
    for (int i = 0; i < 40; ++i) set.games.push_back({"g" + std::to_string(i), false, HudCorner::TOP_LEFT, 30.0});
    const HudState s = compose_overlay_state(&snap, set, 123456789);
    EXPECT_EQ(s.published_ns, 123456789u);
    EXPECT_EQ(s.flags & velmora::probe::HUD_FLAG_HIDDEN, velmora::probe::HUD_FLAG_HIDDEN);
    EXPECT_EQ(s.flags & velmora::probe::HUD_FLAG_LIGHT_PALETTE, 0u);
    EXPECT_EQ(s.flags & (velmora::probe::HUD_FLAG_CPU_TEMP | velmora::probe::HUD_FLAG_GPU_LOAD),
              velmora::probe::HUD_FLAG_CPU_TEMP | velmora::probe::HUD_FLAG_GPU_LOAD);
    EXPECT_EQ(s.flags & (velmora::probe::HUD_FLAG_CPU_LOAD | velmora::probe::HUD_FLAG_GPU_TEMP), 0u);
    EXPECT_FLOAT_EQ(s.cpu_temp_c, 71.5f);
    ASSERT_EQ(s.game_count, velmora::probe::HUD_MAX_GAMES);
    EXPECT_STREQ(s.games[0].process_name, "ok.exe");
    EXPECT_EQ(s.games[0].fps_limit, 0.0f);  // 2000 FPS is no limit
    EXPECT_STREQ(s.games[1].process_name, "g0");
    const HudState none = compose_overlay_state(nullptr, OverlaySettings{}, 1);
    EXPECT_EQ(none.flags, 0u);
}

TEST(OverlayState, PublishedInPlaceAndReadBackByTheProbe) {
    velmora::test::TempDir dir;
    OverlayStatePublisher pub(dir.path());
    HardwareSnapshot snap;
    snap.gpu_temp_c = 66.0;
    OverlaySettings set;
    set.games.push_back({"vkcube", true, HudCorner::BOTTOM_LEFT, 60.0});
    ASSERT_TRUE(pub.publish(compose_overlay_state(&snap, set, 42)));
    const auto path = dir.path() / ("velmora-hud-" + std::to_string(::getuid()));
    auto first = velmora::probe::read_hud_state(path.c_str());
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->gpu_temp_c, 66.0f);
    const auto* game = velmora::probe::find_game(*first, "vkcube");
    ASSERT_NE(game, nullptr);
    EXPECT_FLOAT_EQ(game->fps_limit, 60.0f);
    EXPECT_EQ(first->seq % 2, 0u);

    // Removed behind Velmora's back: the next publish makes it again.
    std::filesystem::remove(path);
    snap.gpu_temp_c = 67.0;
    ASSERT_TRUE(pub.publish(compose_overlay_state(&snap, set, 43)));
    auto second = velmora::probe::read_hud_state(path.c_str());
    ASSERT_TRUE(second);
    EXPECT_FLOAT_EQ(second->gpu_temp_c, 67.0f);
    EXPECT_GT(second->seq, first->seq);

    // Replaced by a link: never written through.
    std::filesystem::remove(path);
    const auto elsewhere = dir.path() / "elsewhere";
    { std::ofstream(elsewhere) << "keep"; }
    std::filesystem::create_symlink(elsewhere, path);
    EXPECT_FALSE(pub.publish(compose_overlay_state(&snap, set, 44)));
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 4u);
}

// A game is keyed by the name the probe compares with its own: a plain file
// name that fits the entry, never a path.
TEST(OverlayState, GameNamesArePlainFileNames) {
    for (const char* good : {"vkcube", "eldenring.exe", "Cyberpunk 2077.exe", "a"})
        EXPECT_EQ(overlay_game_name_problem(good), std::nullopt) << good;
    const std::string longest(velmora::probe::HUD_GAME_NAME_BYTES - 1, 'x');
    EXPECT_EQ(overlay_game_name_problem(longest), std::nullopt);
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("/usr/bin/vkcube"), std::string("bin/vkcube"),
          std::string("C:\\Games\\game.exe"), std::string("vk\ncube"), longest + "x"})
        EXPECT_EQ(overlay_game_name_problem(bad), std::optional<std::string>("overlay_game_bad")) << bad;
}
