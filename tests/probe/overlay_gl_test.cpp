// The OpenGL overlay for real: a stand-in game (gl_overlay_host) and glxgears
// on Xvfb with Mesa's software renderer, the probe preloaded as a user
// preloads it. The stand-in sets every piece of state the overlay touches and
// checks it after each swap; the window is read back for the panel's pixels.
// Runs in mount and network namespaces of its own (as root). Leaves glxgears'
// screenshots, both palettes, as PNG in overlay_screenshots/ beside the tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "probe/hud_state.hpp"
#include "probe/overlay_rig.hpp"
#include "support/test_support.hpp"
#include "support/x_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora::test::overlay;

struct GlRig {
    velmora::test::TempDir data;
    velmora::test::XServer x{"1024x768x24"};
    fs::path log = data.path() / "game.log";

    GlRig() { remove_state(); }  // the dark palette unless a test writes Velmora's state
    ~GlRig() { remove_state(); }

    bool ready(std::string& why) {
        if (!private_namespaces())
            why = "needs root for a private /dev/shm and network";
        else if (!x.display())
            why = "needs Xvfb";
        return why.empty();
    }
    // The game's environment; `version` (MESA_GL_VERSION_OVERRIDE) caps its contexts.
    std::map<std::string, std::string> env(bool overlay, const char* version = nullptr) const {
        std::map<std::string, std::string> e = {{"DISPLAY", *x.display()},
                                                {"LD_PRELOAD", VELMORA_PROBE_LIB},
                                                {"VELMORA_FRAMES", "1"},
                                                {"LIBGL_ALWAYS_SOFTWARE", "1"}};
        if (overlay) e["VELMORA_OVERLAY"] = "1";
        if (version) e["MESA_GL_VERSION_OVERRIDE"] = version;
        return e;
    }
    // The stand-in's output after it ran to its end (its exit status in `status`).
    std::string host(const std::vector<std::string>& args, const std::map<std::string, std::string>& set, int& status) {
        std::vector<std::string> argv = {GL_OVERLAY_HOST};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, set, log);
        status = pid > 0 ? wait_exit(pid, 60) : -3;
        return read_text(log);
    }
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct DrawnCase {
    const char* kind;
    const char* version_override;  // MESA_GL_VERSION_OVERRIDE, or nullptr
    const char* context;           // what the context says it is
};

class GlOverlayDraws : public ::testing::TestWithParam<DrawnCase> {};

// Every saved piece of state holds on every frame, no GL error is left, and
// the panel is in the window, for each kind of context the overlay draws in.
TEST_P(GlOverlayDraws, KeepsTheGamesStateAndShowsThePanel) {
    GlRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    int status = 0;
    const std::string out = rig.host({GetParam().kind}, rig.env(true, GetParam().version_override), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(GetParam().context), std::string::npos) << out;
    EXPECT_NE(out.find("state ok"), std::string::npos) << out;
    EXPECT_EQ(out.find("state changed"), std::string::npos) << out;
    EXPECT_EQ(out.find("velmora:"), std::string::npos) << out;  // the overlay never turned itself off
    // Each context the stand-in makes shows the dark palette's accent edge.
    const std::size_t contexts = std::string(GetParam().kind).rfind("glx-", 0) == 0 ? 2 : 1;
    EXPECT_EQ(count(out, std::string("pixel ") + DARK_ACCENT), contexts) << out;
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlOverlayDraws,
                         ::testing::Values(DrawnCase{"glx-core", nullptr, "Core Profile"},
                                           DrawnCase{"glx-compat", nullptr, "Compatibility Profile"},
                                           DrawnCase{"glx-legacy", nullptr, "Compatibility Profile"},
                                           // Below 4.0 and 4.1: one blend function and one viewport for all.
                                           DrawnCase{"glx-legacy", "3.3COMPAT", "3.3 (Compatibility Profile)"},
                                           DrawnCase{"glx-core", "3.3", "3.3 (Core Profile)"},
                                           DrawnCase{"egl-gl", nullptr, "Core Profile"}),
                         [](const ::testing::TestParamInfo<DrawnCase>& i) {
                             std::string n = std::string(i.param.kind) + (i.param.version_override ? "_override" : "");
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n + "_" + std::to_string(i.index);
                         });

TEST(GlOverlay, WithoutTheSwitchTheWindowShowsOnlyTheGame) {
    GlRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    int status = 0;
    const std::string out = rig.host({"glx-core"}, rig.env(false), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count(out, "pixel 336699"), 2u) << out;  // the stand-in's own blue, 0.2/0.4/0.6
}

// Velmora's per-game switch, read when the game loads the preload, stands in
// for the launch option.
TEST(GlOverlay, ThePerGameSwitchTurnsItOnWithoutLaunchOptions) {
    GlRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    write_state(0, "gl_overlay_host");
    int status = 0;
    const std::string out = rig.host({"glx-core"}, rig.env(false), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("state ok"), std::string::npos) << out;
    EXPECT_EQ(count(out, std::string("pixel ") + DARK_ACCENT), 2u) << out;
}

struct RefusedCase {
    const char* kind;
    const char* version_override;
    const char* line;  // the one line on stderr
};

class GlOverlayRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Contexts the overlay cannot draw in safely: one line, and the game runs on
// with its own picture.
TEST_P(GlOverlayRefuses, SaysSoOnceAndLeavesTheContextAlone) {
    GlRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    int status = 0;
    const std::string out = rig.host({GetParam().kind, "plain"}, rig.env(true, GetParam().version_override), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count(out, "velmora: overlay off for this OpenGL context: "), 1u) << out;
    EXPECT_NE(out.find(GetParam().line), std::string::npos) << out;
    EXPECT_EQ(count(out, "pixel 336699"), 1u) << out;
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlOverlayRefuses,
                         ::testing::Values(RefusedCase{"egl-es", nullptr, "OpenGL ES is not drawn on"},
                                           RefusedCase{"glx-legacy", "2.1", "it is older than OpenGL 3.0"}));

// glxgears with the overlay, in Velmora's dark palette and then its light one
// (from the shared state), then hidden live; screenshots kept for a person to
// look at.
TEST(GlOverlay, GlxgearsShowsThePanelInBothPalettesAndHidesItLive) {
    if (!have("glxgears") || !have("xwininfo") || !have("xwd") || !have("convert"))
        GTEST_SKIP() << "needs glxgears, xwininfo, xwd and ImageMagick";
    const fs::path shots = screenshot_dir();
    fs::create_directories(shots);
    struct Palette {
        const char* name;
        std::uint32_t flags;
        const char* accent;
    };
    for (const Palette& p :
         {Palette{"dark", 0, DARK_ACCENT}, Palette{"light", velmora::probe::HUD_FLAG_LIGHT_PALETTE, LIGHT_ACCENT}}) {
        // A display each, so that one palette's window never shows in the other's grabs.
        GlRig rig;
        std::string why;
        if (!rig.ready(why)) GTEST_SKIP() << why;
        if (p.flags) write_state(p.flags);
        const pid_t pid = spawn({"glxgears", "-geometry", "640x480"}, rig.env(true), rig.log);
        ASSERT_GT(pid, 0);
        const std::string window = find_window(*rig.x.display(), "\"glxgears\"");
        ASSERT_FALSE(window.empty()) << "glxgears' window did not appear (" << p.name << "): " << read_text(rig.log);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the figures fill in
        const std::string seen =
            screenshot_until(*rig.x.display(), window, shots / (std::string("glxgears_") + p.name + ".png"), EDGE_X,
                             EDGE_Y, p.accent, 20);  // a loaded machine starts it slowly
        if (p.flags) {
            // Hidden from Velmora's window or tray: gone at the next reread (every 250 ms).
            write_state(p.flags | velmora::probe::HUD_FLAG_HIDDEN);
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            const std::string hidden =
                screenshot(*rig.x.display(), window, shots / "glxgears_hidden.png", EDGE_X, EDGE_Y);
            EXPECT_NE(hidden, p.accent);
            EXPECT_NE(hidden, DARK_ACCENT);
        }
        ::kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(pid, 10), -1);  // ended by the signal, not by a crash of its own
        const std::string log = read_text(rig.log);
        EXPECT_EQ(log.find("velmora:"), std::string::npos) << log;
        EXPECT_EQ(seen, p.accent) << p.name << ": " << log;
    }
}

}  // namespace
