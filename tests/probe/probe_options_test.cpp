// The probe's options: launch options over the game's entry, bad values
// ignored; and the shared state file read back, checked, or refused.
#include "probe/probe_options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "probe/hud_state_read.hpp"
#include "support/test_support.hpp"

using namespace velmora::probe;

namespace {

HudGameEntry game(std::uint32_t overlay, HudCorner corner, float limit) {
    HudGameEntry g{};
    std::snprintf(g.process_name, sizeof g.process_name, "game.exe");
    g.overlay = overlay;
    g.corner = static_cast<std::uint32_t>(corner);
    g.fps_limit = limit;
    return g;
}

}  // namespace

TEST(ProbeOptions, LaunchOptionsWinOverTheGameEntryAndBadValuesAreIgnored) {
    const HudGameEntry on = game(1, HudCorner::BOTTOM_RIGHT, 72.0f);
    struct Case {
        const char *overlay, *corner, *limit;
        const HudGameEntry* game;
        bool want_overlay;
        HudCorner want_corner;
        double want_limit;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false, HudCorner::TOP_LEFT, 0.0},
        {"1", "top-right", "60", nullptr, true, HudCorner::TOP_RIGHT, 60.0},
        {nullptr, nullptr, nullptr, &on, true, HudCorner::BOTTOM_RIGHT, 72.0},
        {"0", "bottom-left", "0", &on, false, HudCorner::BOTTOM_LEFT, 0.0},
        {"yes", "middle", "fast", &on, true, HudCorner::BOTTOM_RIGHT, 72.0},
        {"1", nullptr, "59.94", nullptr, true, HudCorner::TOP_LEFT, 59.94},
        {nullptr, nullptr, "0.5", nullptr, false, HudCorner::TOP_LEFT, 0.0},
        {nullptr, nullptr, "1001", nullptr, false, HudCorner::TOP_LEFT, 0.0},
        {nullptr, nullptr, "60fps", nullptr, false, HudCorner::TOP_LEFT, 0.0},
    };
    for (const Case& c : cases) {
        const ProbeOptions o = resolve_probe_options(c.overlay, c.corner, c.limit, c.game);
        SCOPED_TRACE(std::string(c.overlay ? c.overlay : "-") + " " + (c.corner ? c.corner : "-") + " " +
                     (c.limit ? c.limit : "-"));
        EXPECT_EQ(o.overlay, c.want_overlay);
        EXPECT_EQ(o.corner, c.want_corner);
        EXPECT_DOUBLE_EQ(o.fps_limit, c.want_limit);
    }
}

namespace {

HudState good_state() {
    HudState s{};
    s.magic = HUD_STATE_MAGIC;
    s.version = HUD_STATE_VERSION;
    s.size = sizeof s;
    s.seq = 4;
    s.flags = HUD_FLAG_CPU_TEMP | HUD_FLAG_CPU_LOAD | HUD_FLAG_GPU_TEMP | HUD_FLAG_GPU_LOAD;
    s.cpu_temp_c = 61.5f;
    s.cpu_load_pct = 23.0f;
    s.gpu_temp_c = 70.0f;
    s.gpu_load_pct = 97.0f;
    s.game_count = 1;
    s.games[0] = game(1, HudCorner::TOP_RIGHT, 144.0f);
    return s;
}

void write_file(const std::filesystem::path& p, const void* data, std::size_t n) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data, n), static_cast<ssize_t>(n));
    ::close(fd);
}

}  // namespace

TEST(HudStateRead, AGoodFileIsReadBackAndItsGameFound) {
    velmora::test::TempDir dir;
    const auto path = dir.path() / "hud";
    HudState s = good_state();
    write_file(path, &s, sizeof s);
    auto got = read_hud_state(path.c_str());
    ASSERT_TRUE(got);
    EXPECT_FLOAT_EQ(got->cpu_temp_c, 61.5f);
    EXPECT_FLOAT_EQ(got->gpu_load_pct, 97.0f);
    EXPECT_EQ(got->flags & HUD_FLAG_GPU_LOAD, HUD_FLAG_GPU_LOAD);
    const HudGameEntry* g = find_game(*got, "game.exe");
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->fps_limit, 144.0f);
    EXPECT_EQ(find_game(*got, "other.exe"), nullptr);
}

TEST(HudStateRead, ImplausibleFiguresLoseTheirFlagAndBadEntriesAreTamed) {
    velmora::test::TempDir dir;
    const auto path = dir.path() / "hud";
    HudState s = good_state();
    s.cpu_temp_c = 900.0f;
    s.gpu_load_pct = std::numeric_limits<float>::quiet_NaN();
    s.game_count = 1000;
    std::memset(s.games[0].process_name, 'x', sizeof s.games[0].process_name);  // no terminator
    s.games[0].fps_limit = 5000.0f;
    s.games[0].corner = 9;
    write_file(path, &s, sizeof s);
    auto got = read_hud_state(path.c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->flags & HUD_FLAG_CPU_TEMP, 0u);
    EXPECT_EQ(got->flags & HUD_FLAG_GPU_LOAD, 0u);
    EXPECT_EQ(got->flags & HUD_FLAG_GPU_TEMP, HUD_FLAG_GPU_TEMP);
    EXPECT_EQ(got->game_count, HUD_MAX_GAMES);
    EXPECT_EQ(std::strlen(got->games[0].process_name), HUD_GAME_NAME_BYTES - 1);
    EXPECT_EQ(got->games[0].fps_limit, 0.0f);
    EXPECT_EQ(got->games[0].corner, 0u);
}

TEST(HudStateRead, MissingTornForeignOrMisshapenFilesGiveNothing) {
    velmora::test::TempDir dir;
    const auto path = dir.path() / "hud";
    EXPECT_FALSE(read_hud_state(path.c_str()));  // missing

    HudState s = good_state();
    s.seq = 5;  // the writer is half-way
    write_file(path, &s, sizeof s);
    EXPECT_FALSE(read_hud_state(path.c_str()));

    s = good_state();
    s.magic = 0;
    write_file(path, &s, sizeof s);
    EXPECT_FALSE(read_hud_state(path.c_str()));

    s = good_state();
    write_file(path, &s, sizeof s - 4);  // cut short
    EXPECT_FALSE(read_hud_state(path.c_str()));

    write_file(dir.path() / "real", &s, sizeof s);
    std::filesystem::create_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_FALSE(read_hud_state((dir.path() / "link").c_str()));  // not followed

    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(read_hud_state((dir.path() / "fifo").c_str()));  // a FIFO: never waited on
}
