// The frame probe for real: vkcube through the Vulkan layer and glxgears
// through the OpenGL preload, on Xvfb with software rendering, read live by
// the collector while they run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "telemetry/fake_sources.hpp"
#include "telemetry/frame_probe_install.hpp"
#include "telemetry/frame_probe_reader.hpp"
#include "telemetry/frame_ring_file.hpp"
#include "telemetry/metrics_collector.hpp"
#include "probe/frame_ring.hpp"
#include "support/test_support.hpp"
#include "support/x_server.hpp"

extern char** environ;

using namespace velmora::telemetry;
using velmora::test::Rig;
using velmora::test::TempDir;

namespace {

bool on_path(const std::string& program) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// A child with this process's environment, `set` added and the probe's own
// variables removed unless `set` gives them; output to /dev/null.
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        std::string key = kv.substr(0, kv.find('='));
        if (set.count(key) || key == "VELMORA_FRAMES" || key == "LD_PRELOAD") continue;
        env.push_back(kv);
    }
    for (auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

bool has_exited(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

std::string ring_path(pid_t pid) { return "/dev/shm/" + velmora::test::ring_file_name(pid); }

// The real reader in front of the collector, counting what it hands over.
struct CountingProbe : FrameProbeSource {
    FrameProbeReader reader;
    long long frames = 0;
    double frame_time_sum_ms = 0;
    std::set<long long> pids;
    CountingProbe() : reader(FrameProbeOptions{}) {}
    std::optional<FrameProbeMetrics> read() override {
        auto m = reader.read();
        if (m) {
            frames += m->frames;
            for (double ft : m->frame_times_ms) frame_time_sum_ms += ft;
            if (m->process_pid) pids.insert(*m->process_pid);
        }
        return m;
    }
};

struct LiveRig {
    Rig rig;
    CountingProbe* probe;
    std::unique_ptr<MetricsCollector> collector;
    // What the polls saw while the game presented.
    int connected_polls = 0;
    std::set<std::string> names;
    double min_fps = 1e18, max_fps = 0;

    LiveRig() {
        auto p = std::make_unique<CountingProbe>();
        probe = p.get();
        rig.sources.frame_probe = std::move(p);
        rig.sensors->value = SensorTreeMetrics{};  // sensors ok, so a frame rate means CONNECTED
        collector = std::make_unique<MetricsCollector>(std::move(rig.sources), 500, false, [] { return false; });
    }
    void poll() {
        auto s = collector->_poll_once();
        if (s.fps_source != FpsSource::FRAME_PROBE) return;
        if (s.status == ConnectionStatus::CONNECTED) ++connected_polls;
        if (s.process_name) names.insert(*s.process_name);
        min_fps = std::min(min_fps, *s.fps);
        max_fps = std::max(max_fps, *s.fps);
    }
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::filesystem::path probe_dir() { return VELMORA_PROBE_DIR; }

}  // namespace

TEST(FrameProbeEndToEnd, VkcubeThroughTheLayerIsReadLiveAndCountedWhole) {
    velmora::test::XServer x;
    if (!x.display() || !on_path("vkcube")) GTEST_SKIP() << "needs Xvfb and vkcube";
    TempDir data;
    std::ostringstream out, err;
    auto env = [&](const std::string& k) -> std::optional<std::string> {
        if (k == "XDG_DATA_HOME") return data.path().string();
        return std::nullopt;
    };
    ASSERT_EQ(run_probe_command({"--install-probe"}, env, probe_dir(), out, err), 0) << err.str();

    LiveRig live;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({"vkcube", "--c", "600"},
                      {{"DISPLAY", *x.display()}, {"XDG_DATA_HOME", data.path().string()}, {"VELMORA_FRAMES", "1"}});
    ASSERT_GT(pid, 0);
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 1200 && !exited; ++i) {  // at most two minutes
        pause_ms(100);
        exited = has_exited(pid, &status);
        live.poll();
    }
    const double run_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    live.poll();
    ASSERT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "vkcube did not finish its 600 frames";

    RecordProperty("frames_read", std::to_string(live.probe->frames));
    RecordProperty("fps_range", std::to_string(live.min_fps) + ".." + std::to_string(live.max_fps));
    EXPECT_NEAR(static_cast<double>(live.probe->frames), 600.0, 12.0);  // within 2 %
    EXPECT_EQ(live.probe->pids, std::set<long long>{pid});
    EXPECT_GT(live.connected_polls, 0);
    EXPECT_EQ(live.names, std::set<std::string>{"vkcube"});
    EXPECT_GT(live.min_fps, 1.0);
    EXPECT_LT(live.max_fps, 10000.0);
    // The frames cannot have taken longer than the run itself.
    EXPECT_LE(live.probe->frame_time_sum_ms, run_ms);
    EXPECT_FALSE(std::filesystem::exists(ring_path(pid)));  // the probe removed its ring at exit
}

TEST(FrameProbeEndToEnd, WithoutTheVariableTheLayerStaysOutAndNoRingAppears) {
    velmora::test::XServer x;
    if (!x.display() || !on_path("vkcube")) GTEST_SKIP() << "needs Xvfb and vkcube";
    TempDir data;
    std::ostringstream out, err;
    auto env = [&](const std::string& k) -> std::optional<std::string> {
        if (k == "XDG_DATA_HOME") return data.path().string();
        return std::nullopt;
    };
    ASSERT_EQ(run_probe_command({"--install-probe"}, env, probe_dir(), out, err), 0) << err.str();
    LiveRig live;
    pid_t pid = spawn({"vkcube", "--c", "200"}, {{"DISPLAY", *x.display()}, {"XDG_DATA_HOME", data.path().string()}});
    ASSERT_GT(pid, 0);
    int status = 0;
    bool exited = false, ring_seen = false;
    for (int i = 0; i < 1200 && !exited; ++i) {
        pause_ms(50);
        ring_seen = ring_seen || std::filesystem::exists(ring_path(pid));
        exited = has_exited(pid, &status);
        live.poll();
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(ring_seen);
    EXPECT_EQ(live.probe->pids.count(pid), 0u);
}

TEST(FrameProbeEndToEnd, GlxgearsThroughThePreloadIsReadLive) {
    velmora::test::XServer x;
    if (!x.display() || !on_path("glxgears")) GTEST_SKIP() << "needs Xvfb and glxgears";
    LiveRig live;
    const std::string lib = (probe_dir() / PROBE_LIBRARY_FILE).string();
    pid_t pid = spawn({"glxgears"}, {{"DISPLAY", *x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"LD_PRELOAD", lib}});
    ASSERT_GT(pid, 0);
    // glxgears has no frame limit: let it present 500 frames (or 60 s), then freeze it.
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 600 && !exited && live.probe->frames < 500; ++i) {
        pause_ms(100);
        exited = has_exited(pid, &status);
        live.poll();
    }
    ASSERT_FALSE(exited) << "glxgears ended by itself";
    kill(pid, SIGSTOP);
    pause_ms(100);
    live.poll();  // the frames presented before the stop
    // What it presented, from its ring: nothing writes there while it is stopped.
    const auto counted = velmora::test::announced_ring_count("/dev/shm", pid);
    ASSERT_TRUE(counted) << "no ring for glxgears";
    const std::uint64_t presented = *counted;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ::unlink(ring_path(pid).c_str());  // killed: its own clean-up never ran (its ring went with it)

    RecordProperty("frames_read", std::to_string(live.probe->frames));
    RecordProperty("frames_presented", std::to_string(presented));
    RecordProperty("fps_range", std::to_string(live.min_fps) + ".." + std::to_string(live.max_fps));
    ASSERT_GT(presented, 0u);
    EXPECT_NEAR(static_cast<double>(live.probe->frames), static_cast<double>(presented), presented * 0.02);
    EXPECT_EQ(live.probe->pids, std::set<long long>{pid});
    EXPECT_GT(live.connected_polls, 0);
    EXPECT_EQ(live.names, std::set<std::string>{"glxgears"});
    EXPECT_GT(live.min_fps, 1.0);
    EXPECT_LT(live.max_fps, 100000.0);
}
