#include "probe/overlay_rig.hpp"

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
#include <fstream>
#include <sstream>
#include <thread>

#include "probe/hud_state.hpp"

extern char** environ;

namespace velmora::test::overlay {
namespace {

namespace fs = std::filesystem;

bool g_private = false;

struct PrivateNamespaces : ::testing::Environment {
    void SetUp() override {
        g_private = ::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateNamespaces);

std::string state_path() {
    return "/dev/shm/" + std::string(velmora::probe::HUD_STATE_NAME_PREFIX) + std::to_string(::getuid());
}

std::uint64_t monotonic_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

bool private_namespaces() { return g_private; }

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

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        if (!set.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
    }
    for (auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<std::string> args = argv;
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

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

std::string find_window(const std::string& display, const std::string& marker) {
    for (int i = 0; i < 100; ++i) {
        std::istringstream lines(run_capture("DISPLAY=" + display + " xwininfo -root -children 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line))
            if (line.find(marker) != std::string::npos) {
                std::istringstream words(line);
                std::string id;
                words >> id;
                return id;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

std::string screenshot(const std::string& display, const std::string& window, const fs::path& png, int x, int y) {
    const fs::path xwd = png.string() + ".xwd";
    run_capture("DISPLAY=" + display + " xwd -silent -id " + window + " -out " + xwd.string());
    std::string hex = run_capture("convert " + xwd.string() + " -format '%[hex:u.p{" + std::to_string(x) + "," +
                                  std::to_string(y) + "}]' info:");
    run_capture("convert " + xwd.string() + " " + png.string());
    fs::remove(xwd);
    return hex.substr(0, 6);
}

std::string screenshot_until(const std::string& display, const std::string& window, const fs::path& png, int x, int y,
                             const std::string& want, int seconds) {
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

void write_state(std::uint32_t flags, const char* game) {
    using namespace velmora::probe;
    HudState s{};
    s.magic = HUD_STATE_MAGIC;
    s.version = HUD_STATE_VERSION;
    s.size = sizeof s;
    s.seq = 2;
    s.published_ns = monotonic_ns();
    s.flags = flags | HUD_FLAG_CPU_TEMP | HUD_FLAG_CPU_LOAD | HUD_FLAG_GPU_TEMP | HUD_FLAG_GPU_LOAD;
    s.cpu_temp_c = 64;
    s.cpu_load_pct = 31;
    s.gpu_temp_c = 88;  // warm enough for the warning colour
    s.gpu_load_pct = 97;
    if (game) {
        s.game_count = 1;
        std::snprintf(s.games[0].process_name, sizeof s.games[0].process_name, "%s", game);
        s.games[0].overlay = 1;
        s.games[0].corner = static_cast<std::uint32_t>(HudCorner::TOP_LEFT);
    }
    int fd = ::open(state_path().c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, sizeof s), 0);
    ASSERT_EQ(::pwrite(fd, &s, sizeof s, 0), static_cast<ssize_t>(sizeof s));
    ::close(fd);
}

void remove_state() { ::unlink(state_path().c_str()); }

fs::path screenshot_dir() {
    return fs::path(std::getenv("VELMORA_TEST_BIN") ? std::getenv("VELMORA_TEST_BIN") : ".") / "overlay_screenshots";
}

}  // namespace velmora::test::overlay
