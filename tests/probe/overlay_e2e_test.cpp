// The Vulkan overlay for real: vkcube on Xvfb with software rendering, the
// probe's layer installed as a user installs it, the Khronos validation layer
// below it. Runs in mount and network namespaces of its own (as root), so
// its /dev/shm (frame rings, the shared state) is private and nothing leaves
// the machine. Leaves its screenshots as PNG in overlay_screenshots/ beside
// the test binary, for a person to look at.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "probe/hud_state.hpp"
#include "support/test_support.hpp"
#include "support/x_server.hpp"
#include "telemetry/frame_probe_install.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velmora::probe::HudState;

bool g_private = false;  // the namespaces could be made

struct PrivateNamespaces : ::testing::Environment {
    void SetUp() override {
        g_private = ::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateNamespaces);

std::string run_capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

bool have(const char* program) { return !run_capture(std::string("command -v ") + program).empty(); }

// vkcube with this environment plus `set`; its output to `log`.
pid_t spawn_vkcube(int frames, const std::map<std::string, std::string>& set, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        if (!set.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
    }
    for (auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<std::string> argv = {"vkcube", "--c", std::to_string(frames)};
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "vkcube", &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status of `pid`, killing it after `seconds`.
int wait_exit(pid_t pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
}

// vkcube's window: the root's only child, which has no name.
std::string find_window(const std::string& display) {
    for (int i = 0; i < 100; ++i) {
        std::istringstream lines(run_capture("DISPLAY=" + display + " xwininfo -root -children 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line))
            if (line.find("(has no name): ()") != std::string::npos) {
                std::istringstream words(line);
                std::string id;
                words >> id;
                return id;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Screenshot of the window as PNG at `png`; returns the RGB hex of the pixel
// at (x, y), e.g. "F5A623".
std::string screenshot(const std::string& display, const std::string& window, const fs::path& png, int x, int y) {
    const fs::path xwd = png.string() + ".xwd";
    run_capture("DISPLAY=" + display + " xwd -silent -id " + window + " -out " + xwd.string());
    std::string hex = run_capture("convert " + xwd.string() + " -format '%[hex:u.p{" + std::to_string(x) + "," +
                                  std::to_string(y) + "}]' info:");
    run_capture("convert " + xwd.string() + " " + png.string());
    fs::remove(xwd);
    return hex.substr(0, 6);
}

// Screenshots until the pixel at (x, y) is `want` or `seconds` pass (the game
// may take a while to present again after its window changed); the last seen.
std::string screenshot_until(const std::string& display, const std::string& window, const fs::path& png, int x,
                             int y, const std::string& want, int seconds) {
    std::string hex;
    for (int i = 0; i < seconds * 4; ++i) {
        hex = screenshot(display, window, png, x, y);
        if (hex == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return hex;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t monotonic_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Velmora's shared state, written as Velmora writes it (in place, seq odd
// while writing).
void write_state(std::uint32_t flags) {
    HudState s{};
    s.magic = velmora::probe::HUD_STATE_MAGIC;
    s.version = velmora::probe::HUD_STATE_VERSION;
    s.size = sizeof s;
    s.seq = 2;
    s.published_ns = monotonic_ns();
    s.flags = flags | velmora::probe::HUD_FLAG_CPU_TEMP | velmora::probe::HUD_FLAG_CPU_LOAD |
              velmora::probe::HUD_FLAG_GPU_TEMP | velmora::probe::HUD_FLAG_GPU_LOAD;
    s.cpu_temp_c = 64;
    s.cpu_load_pct = 31;
    s.gpu_temp_c = 88;  // warm enough for the warning colour
    s.gpu_load_pct = 97;
    const std::string path = "/dev/shm/" + std::string(velmora::probe::HUD_STATE_NAME_PREFIX) + std::to_string(::getuid());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, sizeof s), 0);
    ASSERT_EQ(::pwrite(fd, &s, sizeof s, 0), static_cast<ssize_t>(sizeof s));
    ::close(fd);
}

struct OverlayRig {
    velmora::test::TempDir data;
    velmora::test::XServer x{"1024x768x24"};
    fs::path shots = fs::path(std::getenv("VELMORA_TEST_BIN") ? std::getenv("VELMORA_TEST_BIN") : ".") /
                     "overlay_screenshots";
    fs::path log = data.path() / "vkcube.log";

    bool ready(std::string& why) {
        if (!g_private) why = "needs root for a private /dev/shm and network";
        else if (!x.display()) why = "needs Xvfb";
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
    pid_t start(int frames, int fps_limit) {
        return spawn_vkcube(frames,
                            {{"DISPLAY", *x.display()},
                             {"XDG_DATA_HOME", data.path().string()},
                             {"VELMORA_FRAMES", "1"},
                             {"VELMORA_OVERLAY", "1"},
                             {"VELMORA_FPS_LIMIT", std::to_string(fps_limit)},
                             {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}},
                            log);
    }
};

// The panel's accent edge: its top row, a little in from its left side.
constexpr int EDGE_X = 40, EDGE_Y = 16;

}  // namespace

TEST(OverlayEndToEnd, SixHundredFramesWithAResizeGiveNoValidationMessageAndKeepThePanel) {
    OverlayRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    // 60 FPS: 600 frames take 10 s, time enough to resize in the middle
    // even on a loaded machine.
    const pid_t pid = rig.start(600, 60);
    ASSERT_GT(pid, 0);
    const std::string window = find_window(*rig.x.display());
    ASSERT_FALSE(window.empty()) << "vkcube's window did not appear";
    const std::string before = screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_dark.png", EDGE_X,
                                                EDGE_Y, "F5A623", 3);
    run_capture("DISPLAY=" + *rig.x.display() + " xdotool windowsize " + window + " 700 400");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string after = screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_dark_resized.png",
                                               EDGE_X, EDGE_Y, "F5A623", 4);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(rig.log);
    const std::string log = read_text(rig.log);
    EXPECT_EQ(log.find("VUID"), std::string::npos) << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    EXPECT_EQ(log.find("velmora:"), std::string::npos) << log;  // the overlay never turned itself off
    EXPECT_EQ(before, "F5A623");  // the dark palette's accent, drawn into a UNORM image unchanged
    EXPECT_EQ(after, "F5A623");   // and again into the new swapchain's images
}

TEST(OverlayEndToEnd, VelmorasStateSetsTheLightPaletteAndHidesThePanelLive) {
    OverlayRig rig;
    std::string why;
    if (!rig.ready(why)) GTEST_SKIP() << why;
    write_state(velmora::probe::HUD_FLAG_LIGHT_PALETTE);
    const pid_t pid = rig.start(360, 60);  // 6 s
    ASSERT_GT(pid, 0);
    const std::string window = find_window(*rig.x.display());
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the sensor lines come in with the state
    const std::string light = screenshot_until(*rig.x.display(), window, rig.shots / "vkcube_light.png", EDGE_X,
                                               EDGE_Y, "D97706", 3);
    write_state(velmora::probe::HUD_FLAG_LIGHT_PALETTE | velmora::probe::HUD_FLAG_HIDDEN);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the probe rereads every 250 ms
    const std::string hidden = screenshot(*rig.x.display(), window, rig.shots / "vkcube_hidden.png", EDGE_X, EDGE_Y);
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_text(rig.log);
    const std::string log = read_text(rig.log);
    EXPECT_EQ(log.find("VUID"), std::string::npos) << log;
    EXPECT_EQ(light, "D97706");  // the light palette's accent
    EXPECT_NE(hidden, "D97706");
    EXPECT_NE(hidden, "F5A623");
}
