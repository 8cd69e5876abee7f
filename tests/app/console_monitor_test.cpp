#include "app/console_monitor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace velmora::telemetry;
using namespace velmora::app;

TEST(ConsoleMonitor, StatusLineOfAnEmptySnapshot) {
    HardwareSnapshot s;
    EXPECT_EQ(format_status_line(s),
              "\r[SENSORS_OFFLINE] admin=False fps_src=- CPU -°C -% | GPU -°C | RAM -% | FPS - FT -ms lows - ping -ms "
              "loss -% (n/a)");
}

TEST(ConsoleMonitor, NumbersInShortestFormZeroAsDash) {
    HardwareSnapshot s;
    s.status = ConnectionStatus::CONNECTED;
    s.is_admin = true;
    s.fps_ok = true;
    s.fps_source = FpsSource::RTSS;
    s.cpu_temp_c = 45.0;
    s.cpu_load_pct = 0.0;  // exactly zero reads as no reading
    s.gpu_temp_c = 61.5;
    s.ram_usage_pct = 37.5;
    s.fps = 60.0;
    s.frametime_ms = 1000.0 / 60.0;
    s.ping_ms = 12.0;
    s.packet_loss_pct = 0.0;
    s.process_name = "Game.exe";
    EXPECT_EQ(format_status_line(s),
              "\r[CONNECTED] admin=True fps_src=RTSS CPU 45.0°C -% | GPU 61.5°C | RAM 38% | FPS 60.0 FT "
              "16.666666666666668ms lows - ping 12.0ms loss -% (Game.exe)");
    // FPS and RAM rounded as the dashboard shows them (half to even), and the
    // lows: per frame where every frame is seen, else the estimate.
    struct Case {
        const char* what;
        double fps, ram;
        std::optional<double> est1, est01, frame1, frame01;
        const char* expect;
    };
    const Case cases[] = {
        {"long decimals", 346.477126504488, 30.347918645819437, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "RAM 30% | FPS 346.5 FT 16.666666666666668ms lows - ping"},
        {"estimate only", 144.25, 62.5, 120.4, 99.5, std::nullopt, std::nullopt,
         "RAM 62% | FPS 144.2 FT 16.666666666666668ms lows 120/100 estimate ping"},
        {"per frame where it exists", 144.0, 62.0, 120.0, 110.0, 99.6, std::nullopt,
         "RAM 62% | FPS 144.0 FT 16.666666666666668ms lows 100/- per-frame ping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HardwareSnapshot r = s;
        r.fps = c.fps;
        r.ram_usage_pct = c.ram;
        r.fps_1pct = c.est1;
        r.fps_01pct = c.est01;
        if (c.frame1 || c.frame01) r.lows_60s = {c.frame1, c.frame01, std::nullopt, std::nullopt, 500};
        EXPECT_NE(format_status_line(r).find(c.expect), std::string::npos) << format_status_line(r);
    }
    s.fps_ok = false;  // a source name only while it delivers
    s.process_name = "";
    EXPECT_NE(format_status_line(s).find("fps_src=- "), std::string::npos);
    EXPECT_NE(format_status_line(s).find("(n/a)"), std::string::npos);
}

#ifdef VELMORA_MONITOR_EXE
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace {

// Reads from `fd` until `done(text)` holds, the stream ends or 60 s pass (a hang guard, not a measurement).
std::string read_until(int fd, std::string text, const std::function<bool(const std::string&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(text) && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

TEST(ConsoleMonitor, CtrlCStopsTheCollectorEndsTheLineAndExitsCleanly) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(VELMORA_MONITOR_EXE), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VELMORA_MONITOR_EXE, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Two whole status lines: the collector runs and rewrites its line in place.
    auto two_lines = [](const std::string& t) {
        auto second = t.find("\r[", 1);
        return second != std::string::npos && t.find(')', second) != std::string::npos;
    };
    std::string text = read_until(out[0], "", two_lines);
    ASSERT_TRUE(two_lines(text)) << text;
    ::kill(pid, SIGINT);
    text = read_until(out[0], text, [](const std::string&) { return false; });  // to the end of the output
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("\r[", 0), 0u);
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line break, at the very end
    for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos; ++at)
        EXPECT_EQ(text.compare(at, 2, "\r["), 0) << text.substr(at, 40);
}
#endif
