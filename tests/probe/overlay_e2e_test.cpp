// The Vulkan overlay for real: vkcube on Xvfb with software rendering, the
// probe's layer installed as a user installs it, the Khronos validation layer
// below it. Runs in mount and network namespaces of its own (as root), so
// its /dev/shm (frame rings, the shared state) is private and nothing leaves
// the machine. Leaves its screenshots as PNG in overlay_screenshots/ beside
// the test binary, for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "probe/hud_state.hpp"
#include "probe/overlay_rig.hpp"
#include "support/test_support.hpp"
#include "support/x_server.hpp"
#include "telemetry/frame_probe_install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora::test::overlay;

pid_t spawn_vkcube(int frames, const std::map<std::string, std::string>& set, const fs::path& log) {
    return spawn({"vkcube", "--c", std::to_string(frames)}, set, log);
}

// vkcube's window: the root's only child, which has no name.
std::string vkcube_window(const std::string& display) { return find_window(display, "(has no name): ()"); }

struct OverlayRig {
    velmora::test::TempDir data;
    velmora::test::XServer x{"1024x768x24"};
    fs::path shots = screenshot_dir();
    fs::path log = data.path() / "vkcube.log";

    OverlayRig() { remove_state(); }  // the dark palette unless a test writes Velmora's state

    bool ready(std::string& why) {
        if (!private_namespaces())
            why = "needs root for a private /dev/shm and network";
        else if (!x.display())
            why = "needs Xvfb";
        else if (!have("vkcube") || !have("xwininfo") || !have("xdotool") || !have("xwd") || !have("convert"))
            why = "needs vkcube, xwininfo, xdotool, xwd and ImageMagick";
        else if (!fs::exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"))
            why = "needs vulkan-validationlayers";
        if (!why.empty()) return false;
        std::ostringstream out, err;
        auto env = [&](const std::string& k) -> std::optional<std::string> {
            if (k == "XDG_DATA_HOME") return data.path().string();
            return std::nullopt;
        };
        if (velmora::telemetry::run_probe_command({"--install-probe"}, env, VELMORA_PROBE_DIR, out, err) != 0) {
            why = "cannot install the probe: " + err.str();
            return false;
        }
        fs::create_directories(shots);
        return true;
    }
    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", *x.display()},
                {"XDG_DATA_HOME", data.path().string()},
                {"VELMORA_FRAMES", "1"},
                {"VELMORA_OVERLAY", "1"},
                {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}};
    }
    pid_t start(int frames, int fps_limit) {
        auto e = env();
        e["VELMORA_FPS_LIMIT"] = std::to_string(fps_limit);
        return spawn_vkcube(frames, e, log);
    }
};

}  // namespace

TEST(OverlayEndToEnd, SixHundredFramesWithAResizeGiveNoValidationMessageAndKeepThePanel) {
    OverlayRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    // 60 FPS: 600 frames take 10 s, time enough to resize in the middle
    // even on a loaded machine.
    const pid_t pid = rig.start(600, 60);
    ASSERT_GT(pid, 0);
    const std::string window = vkcube_window(*rig.x.display());
    ASSERT_FALSE(window.empty()) << "vkcube's window did not appear";
    const std::string before =
        screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_dark.png", EDGE_X, EDGE_Y, DARK_ACCENT, 3);
    run_capture("DISPLAY=" + *rig.x.display() + " xdotool windowsize " + window + " 700 400");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string after = screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_dark_resized.png", EDGE_X,
                                               EDGE_Y, DARK_ACCENT, 4);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(rig.log);
    const std::string log = read_text(rig.log);
    EXPECT_EQ(log.find("VUID"), std::string::npos) << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    EXPECT_EQ(log.find("velmora:"), std::string::npos) << log;  // the overlay never turned itself off
    EXPECT_EQ(before, DARK_ACCENT);  // the dark palette's accent, drawn into a UNORM image unchanged
    EXPECT_EQ(after, DARK_ACCENT);   // and again into the new swapchain's images
}

TEST(OverlayEndToEnd, VelmorasStateSetsTheLightPaletteAndHidesThePanelLive) {
    OverlayRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    write_state(velmora::probe::HUD_FLAG_LIGHT_PALETTE);
    const pid_t pid = rig.start(360, 60);  // 6 s
    ASSERT_GT(pid, 0);
    const std::string window = vkcube_window(*rig.x.display());
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the sensor lines come in with the state
    const std::string light =
        screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_light.png", EDGE_X, EDGE_Y, LIGHT_ACCENT, 3);
    write_state(velmora::probe::HUD_FLAG_LIGHT_PALETTE | velmora::probe::HUD_FLAG_HIDDEN);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the probe rereads every 250 ms
    const std::string hidden = screenshot(*rig.x.display(), window, rig.shots / "vkcube_hidden.png", EDGE_X, EDGE_Y);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(rig.log);
    const std::string log = read_text(rig.log);
    EXPECT_EQ(log.find("VUID"), std::string::npos) << log;
    EXPECT_EQ(light, LIGHT_ACCENT);  // the light palette's accent
    EXPECT_NE(hidden, LIGHT_ACCENT);
    EXPECT_NE(hidden, DARK_ACCENT);
}

namespace {

// Whether "RRGGBB" is within one step per channel of `want`: an sRGB image
// encodes what the overlay hands it, and the round trip may land one off.
bool near_colour(const std::string& seen, const std::string& want) {
    if (seen.size() != 6 || want.size() != 6) return false;
    for (int c = 0; c < 3; ++c) {
        const long a = std::stol(seen.substr(c * 2, 2), nullptr, 16), b = std::stol(want.substr(c * 2, 2), nullptr, 16);
        if (a - b > 1 || b - a > 1) return false;
    }
    return true;
}

}  // namespace

TEST(OverlayEndToEnd, TwoDevicesAndSeveralSwapchainsInEachFormatGiveNoValidationMessageAndShowThePanel) {
    OverlayRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    const pid_t pid = spawn({VK_OVERLAY_HOST}, rig.env(), rig.log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 90), 0) << read_text(rig.log);
    const std::string log = read_text(rig.log);
    EXPECT_NE(log.find("validation messages 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("VUID"), std::string::npos) << log;
    EXPECT_EQ(log.find("velmora:"), std::string::npos) << log;  // the overlay never turned itself off
    // Four windows on two devices; UNORM and SRGB both among them.
    std::istringstream lines(log);
    std::string line;
    int windows = 0;
    std::map<std::string, int> formats;
    while (std::getline(lines, line)) {
        if (line.rfind("window ", 0) != 0) continue;
        std::istringstream words(line);
        std::string w, id, f, format, p, pixel;
        words >> w >> id >> f >> format >> p >> pixel;
        ++windows;
        ++formats[format];
        EXPECT_TRUE(near_colour(pixel, DARK_ACCENT)) << line;
    }
    EXPECT_EQ(windows, 4) << log;
    EXPECT_GE(formats.size(), 2u) << log;  // B8G8R8A8_UNORM and _SRGB on lavapipe's X11 surfaces
}
