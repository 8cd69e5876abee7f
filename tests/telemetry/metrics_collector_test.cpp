#include "telemetry/metrics_collector.hpp"
#include "platform/gpu_throttle_reasons.hpp"
#include "platform/os.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/elevation.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

#include "common/log.hpp"
#include "telemetry/fake_sources.hpp"
#include "support/test_support.hpp"

using namespace velmora::telemetry;
using velmora::common::ManualClock;
using velmora::test::EventLog;
using velmora::test::MayThrow;
using velmora::test::Rig;

namespace {

struct Harness {
    Rig rig;
    bool admin = false;
    ManualClock clock;
    std::unique_ptr<MetricsCollector> collector;

    explicit Harness(bool with_sensors = true, bool presentmon = false, int interval_ms = 500) : rig(with_sensors) {
        collector = std::make_unique<MetricsCollector>(
            std::move(rig.sources), interval_ms, presentmon, [this] { return admin; }, clock);
    }
    HardwareSnapshot poll() { return collector->_poll_once(); }
};

SensorTreeMetrics sensors_with_cpu_temp(std::optional<double> t, bool mobo = false) {
    SensorTreeMetrics m;
    m.cpu_temp_c = t;
    m.cpu_temp_from_mobo = mobo;
    return m;
}

}  // namespace

TEST(Collector, NoSourcesAtAllGivesSensorsOffline) {
    MetricsCollector c(CollectorSources{}, 500, false, [] { return false; });
    auto s = c._poll_once();
    EXPECT_EQ(s.status, ConnectionStatus::SENSORS_OFFLINE);
    EXPECT_FALSE(s.sensors_ok);
    EXPECT_GT(s.timestamp, 0.0);
    EXPECT_EQ(c.get_snapshot().timestamp, 0.0);  // nothing published before the first poll
}

TEST(Collector, UserModeLoadWithoutSensorLibraryNeedsAdminForTemperature) {
    Harness h(/*with_sensors=*/false);
    h.rig.user_mode->value.cpu_load_pct = 12.5;
    auto s = h.poll();
    EXPECT_TRUE(s.sensors_ok);
    EXPECT_FALSE(s.cpu_temp_c);
    EXPECT_TRUE(s.cpu_temp_needs_admin);
    EXPECT_FALSE(s.cpu_temp_needs_kernel);
    EXPECT_EQ(s.cpu_load_pct, 12.5);
    EXPECT_EQ(s.timestamp, h.clock.wall());
}

TEST(Collector, ElevatedWithKernelOffAndNoCpuTemperatureNeedsKernel) {
    Harness h;
    h.admin = true;
    h.rig.sensors->value = SensorTreeMetrics{};
    auto s = h.poll();
    EXPECT_TRUE(s.cpu_temp_needs_kernel);
    EXPECT_FALSE(s.cpu_temp_needs_admin);
    EXPECT_TRUE(s.sensors_ok);  // a record counts even when all its values are absent
    h.rig.sensors->kernel = true;
    EXPECT_FALSE(h.poll().cpu_temp_needs_kernel);
}

TEST(Collector, MotherboardAmbientRule) {
    struct Case {
        double board_c;
        std::optional<double> acpi;
        std::optional<double> want;
        const char* source;
    } cases[] = {
        {31.0, std::nullopt, std::nullopt, ""},
        {33.0, std::nullopt, std::nullopt, ""},
        {31.0, 55.0, 55.0, "acpi"},
        {45.0, std::nullopt, 45.0, "lhm"},
        {45.0, 60.0, 60.0, "acpi"},  // a thermal zone beats a board sensor
    };
    for (const auto& c : cases) {
        Harness h;
        h.rig.sensors->value = sensors_with_cpu_temp(c.board_c, /*mobo=*/true);
        h.rig.acpi->value = c.acpi;
        auto s = h.poll();
        EXPECT_EQ(s.cpu_temp_c, c.want) << c.board_c;
        EXPECT_EQ(s.cpu_temp_source, c.source) << c.board_c;
    }
    // A real CPU sensor is never replaced by a thermal zone.
    Harness h;
    h.rig.sensors->value = sensors_with_cpu_temp(28.0);
    h.rig.acpi->value = 50.0;
    auto s = h.poll();
    EXPECT_EQ(s.cpu_temp_c, 28.0);
    EXPECT_EQ(s.cpu_temp_source, "lhm");
}

// The user-mode source is asked only for what the sensor library left out.
TEST(Collector, UserModeAskedOnlyForWhatTheSensorsLeftOut) {
    struct Case {
        const char* what;
        std::optional<double> load, ram;
        bool cpu, memory;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"both from the sensors", 12.0, 40.0, false, false},
        {"no load from the sensors", std::nullopt, 40.0, true, false},
        {"a load that is no number", nan, 40.0, true, false},
        {"no memory from the sensors", 12.0, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        SensorTreeMetrics m;
        m.cpu_load_pct = c.load;
        m.ram_usage_pct = c.ram;
        h.rig.sensors->value = m;
        h.poll();
        ASSERT_TRUE(h.rig.user_mode->asked.has_value());
        EXPECT_EQ(h.rig.user_mode->asked->cpu, c.cpu);
        EXPECT_EQ(h.rig.user_mode->asked->memory, c.memory);
    }
    Harness without(/*with_sensors=*/false);
    without.poll();
    ASSERT_TRUE(without.rig.user_mode->asked.has_value());
    EXPECT_TRUE(without.rig.user_mode->asked->cpu);
    EXPECT_TRUE(without.rig.user_mode->asked->memory);
}

TEST(Collector, FillInOrderForMemoryAndDisk) {
    Harness h;
    SensorTreeMetrics m;
    m.disk_write_mb_s = 9.0;  // a write without a read is replaced by the user-mode pair
    m.ram_used_mb = 1.0;      // used/total are replaced when the usage is missing
    h.rig.sensors->value = m;
    h.rig.user_mode->value.disk_read_mb_s = 1.5;
    h.rig.user_mode->value.disk_write_mb_s = std::nullopt;
    h.rig.user_mode->value.ram_usage_pct = 40.0;
    h.rig.user_mode->value.ram_used_mb = 4000.0;
    h.rig.user_mode->value.ram_total_mb = 10000.0;
    h.rig.disk->value = {7.0, 8.0};
    auto s = h.poll();
    EXPECT_EQ(s.disk_read_mb_s, 1.5);
    EXPECT_FALSE(s.disk_write_mb_s);
    EXPECT_EQ(s.ram_used_mb, 4000.0);
    EXPECT_EQ(s.ram_total_mb, 10000.0);

    // Both disk values still absent: the fallback monitor fills both.
    h.rig.user_mode->value.disk_read_mb_s = std::nullopt;
    s = h.poll();
    EXPECT_EQ(s.disk_read_mb_s, 7.0);
    EXPECT_EQ(s.disk_write_mb_s, 8.0);
}

TEST(Collector, NvidiaFillsOnlyMissingGpuValues) {
    Harness h;
    SensorTreeMetrics m;
    m.gpu_temp_c = 70.0;
    m.gpu_load_pct = 90.0;
    m.vram_used_mb = 1000.0;
    m.vram_total_mb = 8000.0;
    h.rig.sensors->value = m;
    NvidiaSmiMetrics nv;
    nv.gpu_temp_c = 10.0;
    nv.vram_total_mb = 12000.0;
    nv.gpu_power_limit_w = 220.0;
    nv.gpu_throttle_reasons = velmora::platform::gpu_throttle::POWER_CAP;
    h.rig.nvidia->value = nv;
    // Nothing missing, but only NVML gives the limits: read, and nothing present is replaced.
    auto s = h.poll();
    EXPECT_EQ(h.rig.nvidia->reads, 1);
    EXPECT_EQ(s.gpu_temp_c, 70.0);
    EXPECT_EQ(s.vram_total_mb, 8000.0);
    EXPECT_EQ(s.gpu_power_limit_w, 220.0);
    EXPECT_EQ(s.gpu_throttle_reasons, velmora::platform::gpu_throttle::POWER_CAP);
    m.vram_total_mb.reset();
    h.rig.sensors->value = m;
    s = h.poll();
    EXPECT_EQ(s.gpu_temp_c, 70.0);
    EXPECT_EQ(s.vram_total_mb, 12000.0);
}

TEST(Collector, MergesStallAndLimitCounters) {
    Harness h;
    SensorTreeMetrics m;
    m.cpu_clock_mhz = 4600.0;
    h.rig.sensors->value = m;
    DiagnosticMetrics d;
    d.cpu_clock_mhz = 2100.0;
    d.cpu_clock_max_mhz = 4700.0;
    d.cpu_throttle_events = 12.0;
    d.gpu_throttle_reasons = velmora::platform::gpu_throttle::THERMAL;
    d.gpu_power_limit_w = 150.0;
    d.psi_io.some_avg10_pct = 38.0;
    d.major_faults_per_s = 240.0;
    d.swap_in_mb_s = 12.0;
    h.rig.diagnostics->value = d;
    h.rig.nvidia->value = std::nullopt;  // no NVML: the GPU's own files give the reasons
    auto s = h.poll();
    EXPECT_FALSE(h.rig.diagnostics->asked->cpu_clock);  // the sensor tree gave the clock
    EXPECT_EQ(s.cpu_clock_mhz, 4600.0);
    EXPECT_EQ(s.cpu_clock_max_mhz, 4700.0);
    EXPECT_EQ(s.cpu_throttle_events, 12.0);
    EXPECT_EQ(s.gpu_throttle_reasons, velmora::platform::gpu_throttle::THERMAL);
    EXPECT_EQ(s.gpu_power_limit_w, 150.0);
    EXPECT_EQ(s.psi_io.some_avg10_pct, 38.0);
    EXPECT_EQ(s.major_faults_per_s, 240.0);
    EXPECT_EQ(s.swap_in_mb_s, 12.0);

    m.cpu_clock_mhz.reset();
    h.rig.sensors->value = m;
    NvidiaSmiMetrics nv;
    nv.gpu_throttle_reasons = velmora::platform::gpu_throttle::POWER_CAP;
    h.rig.nvidia->value = nv;
    s = h.poll();
    EXPECT_TRUE(h.rig.diagnostics->asked->cpu_clock);
    EXPECT_EQ(s.cpu_clock_mhz, 2100.0);
    EXPECT_EQ(s.gpu_throttle_reasons, velmora::platform::gpu_throttle::POWER_CAP);  // NVML first

    h.rig.diagnostics->throws = true;  // a broken source leaves the fields absent
    s = h.poll();
    EXPECT_EQ(s.cpu_throttle_events, std::nullopt);
    EXPECT_EQ(s.psi_io.some_avg10_pct, std::nullopt);
}

TEST(Collector, StatusTable) {
    struct Case {
        bool sensors;
        bool rtss_fps;
        bool rtss_present;
        bool presentmon_enabled;
        bool admin;
        ConnectionStatus want;
    } cases[] = {
        {true, true, true, false, false, ConnectionStatus::CONNECTED},
        {false, true, true, false, false, ConnectionStatus::PARTIAL},
        {false, false, true, false, false, ConnectionStatus::SENSORS_OFFLINE},
        {true, false, true, false, false, ConnectionStatus::NO_GAME},
        {true, false, false, true, false, ConnectionStatus::NEED_ADMIN},
        {true, false, false, false, false, ConnectionStatus::FPS_OFFLINE},
    };
    for (const auto& c : cases) {
        Harness h(true, c.presentmon_enabled);
        h.admin = c.admin;
        if (c.sensors) h.rig.user_mode->value.cpu_load_pct = 5.0;
        if (c.rtss_present) {
            RtssMetrics r;
            if (c.rtss_fps) {
                r.fps = 144.0;
                r.frametime_ms = 6.9;
            }
            r.process_name = "C:\\Games\\Game.exe";
            r.process_pid = 77;
            h.rig.rtss->value = r;
        }
        h.rig.sensors->value.reset();
        auto s = h.poll();
        EXPECT_EQ(s.status, c.want) << to_string(c.want);
        if (c.rtss_present) {
            EXPECT_EQ(s.process_name, "Game.exe");
            EXPECT_TRUE(s.rtss_online);
        }
    }
}

// Where elevation does not exist there is no PresentMon source, and a hint to
// restart elevated for it would be false.
TEST(Collector, NoPresentMonSourceMeansNoAdminHint) {
    auto real = make_default_sources(false);
    EXPECT_EQ(real.presentmon != nullptr, velmora::platform::elevation_exists());
    EXPECT_EQ(real.rtss != nullptr, velmora::platform::on_windows());  // RTSS exists only there
    Rig rig;
    rig.user_mode->value.cpu_load_pct = 5.0;
    rig.sources.presentmon.reset();
    MetricsCollector c(std::move(rig.sources), 500, /*presentmon_enabled=*/true, [] { return false; });
    EXPECT_EQ(c._poll_once().status, ConnectionStatus::FPS_OFFLINE);
}

TEST(Collector, PresentMonStartsOnlyElevatedAndStopsWhenRtssDelivers) {
    Harness h(true, /*presentmon=*/true);
    h.rig.user_mode->value.cpu_load_pct = 5.0;
    PresentMonMetrics pm;
    pm.fps = 90.0;
    pm.frametime_ms = 11.1;
    pm.process_name = "Game.exe";
    pm.process_pid = 50;
    h.rig.presentmon->value = pm;

    h.admin = false;
    EXPECT_EQ(h.poll().status, ConnectionStatus::NEED_ADMIN);
    EXPECT_EQ(h.rig.presentmon->starts, 0);

    h.admin = true;
    auto s = h.poll();
    EXPECT_EQ(h.rig.presentmon->starts, 1);
    EXPECT_EQ(s.fps_source, FpsSource::PRESENTMON);
    EXPECT_EQ(s.status, ConnectionStatus::CONNECTED);
    h.poll();
    EXPECT_EQ(h.rig.presentmon->starts, 1);  // started once

    RtssMetrics r;
    r.fps = 120.0;
    h.rig.rtss->value = r;
    s = h.poll();
    EXPECT_EQ(s.fps_source, FpsSource::RTSS);
    EXPECT_FALSE(h.rig.presentmon->running);  // stopped in that same poll

    h.rig.rtss->value.reset();
    h.poll();
    EXPECT_EQ(h.rig.presentmon->starts, 2);
    h.collector->configure(false);
    EXPECT_FALSE(h.rig.presentmon->running);
    EXPECT_EQ(h.poll().status, ConnectionStatus::FPS_OFFLINE);
}

TEST(Collector, PresentMonFrameRateWithoutSensorsIsPartial) {
    Harness h(false, true);
    h.admin = true;
    PresentMonMetrics pm;
    pm.fps = 60.0;
    h.rig.presentmon->value = pm;
    auto s = h.poll();
    EXPECT_EQ(s.status, ConnectionStatus::PARTIAL);
    EXPECT_EQ(s.fps_source, FpsSource::PRESENTMON);
    EXPECT_TRUE(s.fps_ok);
}

TEST(Collector, LowsResetAfterAPollWithoutFrameRate) {
    Harness h;
    RtssMetrics r;
    r.fps = 100.0;
    r.frametime_ms = 10.0;
    h.rig.rtss->value = r;
    HardwareSnapshot s;
    for (int i = 0; i < 20; ++i) s = h.poll();
    EXPECT_TRUE(s.fps_1pct.has_value());
    EXPECT_DOUBLE_EQ(*s.fps_01pct, 100.0);
    h.rig.rtss->value->fps.reset();
    h.poll();
    h.rig.rtss->value = r;
    for (int i = 0; i < 19; ++i) s = h.poll();
    EXPECT_FALSE(s.fps_1pct.has_value());
    s = h.poll();
    EXPECT_TRUE(s.fps_1pct.has_value());
}

TEST(Collector, LastGameIsRememberedAfterItsFramesStop) {
    Harness h;
    RtssMetrics r;
    r.fps = 100.0;
    r.process_name = "Game.exe";
    r.process_pid = 9;
    h.rig.rtss->value = r;
    h.poll();

    // Frames gone, the game still runs: its remembered name replaces the foreground program.
    h.rig.rtss->value.reset();
    h.rig.processes->running = {{9, "Game.exe"}};
    h.rig.processes->foreground = {11, "explorer.exe"};
    auto s = h.poll();
    EXPECT_EQ(s.process_name, "Game.exe");
    EXPECT_EQ(s.process_pid, 9);

    // Nothing runs and nothing is in the foreground: the remembered name still shows.
    h.rig.processes->running.clear();
    h.rig.processes->foreground = {};
    s = h.poll();
    EXPECT_EQ(s.process_name, "Game.exe");

    // Something else in the foreground and the game gone: the foreground program shows.
    h.rig.processes->foreground = {11, "explorer.exe"};
    s = h.poll();
    EXPECT_EQ(s.process_name, "explorer.exe");
    EXPECT_EQ(s.process_pid, 11);
}

TEST(Collector, NamesFromRtssWithoutFrameRateAndFromTheProcessList) {
    Harness h;
    RtssMetrics r;
    r.process_name = "\"D:/Steam/Other.exe\"";
    r.process_pid = 5;
    h.rig.rtss->value = r;
    auto s = h.poll();
    EXPECT_EQ(s.process_name, "Other.exe");
    EXPECT_EQ(s.process_pid, 5);

    h.rig.rtss->value.reset();
    h.rig.processes->running = {{33, "MyGame.exe"}};
    s = h.poll();
    EXPECT_EQ(s.process_name, "MyGame.exe");
    EXPECT_EQ(s.process_pid, 33);
}

TEST(Collector, TopProcessesExcludeOwnAndGamePids) {
    Harness h;
    RtssMetrics r;
    r.fps = 60.0;
    r.process_name = "Game.exe";
    r.process_pid = 9;
    h.rig.rtss->value = r;
    h.rig.processes->top = {{"Game.exe", 9, 90.0}, {"chrome.exe", 10, 12.5}, {"steam.exe", 11, 3.4}, {"a.exe", 12, 2.0},
                            {"b.exe", 13, 1.0},    {"c.exe", 14, 0.9},       {"d.exe", 15, 0.8}};
    auto s = h.poll();
    EXPECT_EQ(s.top_processes, "chrome.exe 12%; steam.exe 3%; a.exe 2%; b.exe 1%; c.exe 1%");
    EXPECT_EQ(h.rig.processes->last_exclude, (std::set<long long>{4242, 9}));
}

TEST(Collector, NetworkAndLinkFieldsAndAThrowingLinkKeepsDefaults) {
    Harness h;
    h.rig.network->value.ping_ms = 18.5;
    h.rig.network->value.packet_loss_pct = 0.0;
    h.rig.network->value.target = "9.9.9.9";
    h.rig.link->value.connection_type = "wifi";
    h.rig.link->value.connected = true;
    h.rig.link->value.wifi_band_ghz = 5.0;
    h.rig.link->value.ssid = "Casa";
    auto s = h.poll();
    EXPECT_EQ(s.ping_ms, 18.5);
    EXPECT_EQ(s.network_target, "9.9.9.9");
    EXPECT_EQ(s.net_connection_type, "wifi");
    EXPECT_TRUE(s.net_connected);
    EXPECT_EQ(s.net_ssid, "Casa");
    h.rig.link->throws = true;
    s = h.poll();
    EXPECT_EQ(s.net_connection_type, "unknown");
    EXPECT_FALSE(s.net_connected);
    EXPECT_EQ(s.ping_ms, 18.5);
}

TEST(Collector, AThrowingSourceCountsAsAbsentForThatPoll) {
    Harness h(/*with_sensors=*/false);
    h.rig.user_mode->value.cpu_load_pct = 20.0;
    h.rig.user_mode->throws = true;
    auto s = h.poll();
    EXPECT_FALSE(s.cpu_load_pct);
    EXPECT_FALSE(s.sensors_ok);
    EXPECT_EQ(s.status, ConnectionStatus::SENSORS_OFFLINE);
    h.rig.user_mode->throws = false;
    EXPECT_EQ(h.poll().cpu_load_pct, 20.0);
}

TEST(Collector, IntervalHasAFloorOf100Ms) {
    MetricsCollector fast(CollectorSources{}, 50, false, [] { return false; });
    EXPECT_DOUBLE_EQ(fast.interval_sec(), 0.1);
    MetricsCollector normal(CollectorSources{}, 500, false, [] { return false; });
    EXPECT_DOUBLE_EQ(normal.interval_sec(), 0.5);
}

TEST(Collector, ThreadPublishesToEveryCallbackEvenWhenOneThrows) {
    Harness h(true, false, 100);
    h.rig.user_mode->value.cpu_load_pct = 3.0;
    std::atomic<int> good{0};
    h.collector->on_update([](const HardwareSnapshot&) { throw std::runtime_error("bad consumer"); });
    h.collector->on_update([&](const HardwareSnapshot& s) {
        if (s.cpu_load_pct == 3.0) ++good;
    });
    auto* net = h.rig.network;
    auto* sensors = h.rig.sensors;
    h.collector->start();
    h.collector->start();  // a second start does nothing
    ASSERT_TRUE(h.collector->wait_for_polls(1, std::chrono::seconds(10)));
    h.clock.advance(0.1);  // the next poll is due one interval later on the collector's clock
    ASSERT_TRUE(h.collector->wait_for_polls(2, std::chrono::seconds(10)));
    h.collector->stop();
    EXPECT_GE(good.load(), 2);
    EXPECT_EQ(net->starts, 1);
    EXPECT_EQ(net->stops, 1);
    EXPECT_TRUE(sensors->closed);
    EXPECT_EQ(h.collector->get_snapshot().cpu_load_pct, 3.0);
    EXPECT_FALSE(h.collector->running());
}

TEST(Collector, ForegroundFallbackKeepsAPidItAlreadyHas) {
    struct Case {
        std::optional<long long> presentmon_pid;  // a PresentMon record without a frame rate or a name
        std::optional<long long> foreground_pid;
        std::optional<std::string> foreground_name;
        std::optional<std::string> want_name;
        std::optional<long long> want_pid;
    };
    const std::vector<Case> cases = {
        {77, 11, "C:\\Windows\\explorer.exe", "explorer.exe", 77},
        {0, 11, "explorer.exe", "explorer.exe", 11},  // a pid of 0 is no pid
        {std::nullopt, 11, "explorer.exe", "explorer.exe", 11},
        {std::nullopt, 11, std::nullopt, std::nullopt, 11},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h(true, /*presentmon=*/true);
        h.admin = true;
        PresentMonMetrics pm;
        pm.process_pid = c.presentmon_pid;
        h.rig.presentmon->value = pm;
        h.rig.processes->foreground.pid = c.foreground_pid;
        h.rig.processes->foreground.name = c.foreground_name;
        auto s = h.poll();
        EXPECT_EQ(s.process_name, c.want_name) << c.presentmon_pid.value_or(-1);
        EXPECT_EQ(s.process_pid, c.want_pid) << c.presentmon_pid.value_or(-1);
    }
}

TEST(Collector, RememberedGameNameAlsoShowsWhileAnotherGameLikeProcessRuns) {
    Harness h;
    RtssMetrics r;
    r.fps = 100.0;
    r.process_name = "shooter.exe";
    r.process_pid = 9;
    h.rig.rtss->value = r;
    h.poll();

    // The hints find some other game: the remembered name and pid replace it.
    h.rig.rtss->value.reset();
    h.rig.processes->running = {{21, "OtherGame.exe"}};
    h.rig.processes->foreground = {11, "explorer.exe"};
    auto s = h.poll();
    EXPECT_EQ(s.process_name, "shooter.exe");
    EXPECT_EQ(s.process_pid, 9);

    // A new game with a frame rate takes over the memory.
    r.process_name = "OtherGame.exe";
    r.process_pid = 21;
    h.rig.rtss->value = r;
    h.poll();
    h.rig.rtss->value.reset();
    h.rig.processes->running.clear();
    h.rig.processes->foreground = {};
    s = h.poll();
    EXPECT_EQ(s.process_name, "OtherGame.exe");
    EXPECT_EQ(s.process_pid, 21);
}

TEST(Collector, EverySourceThrowingStillGivesASnapshot) {
    Harness h(true, /*presentmon=*/true);
    h.admin = true;
    h.rig.sensors->value = sensors_with_cpu_temp(50.0);
    h.rig.user_mode->value.cpu_load_pct = 5.0;
    h.rig.acpi->value = 40.0;
    h.rig.network->value.ping_ms = 10.0;
    h.rig.processes->top = {{"chrome.exe", 10, 12.0}};
    h.rig.break_everything();
    HardwareSnapshot s;
    ASSERT_NO_THROW(s = h.poll());
    EXPECT_FALSE(s.cpu_temp_c);
    EXPECT_FALSE(s.cpu_load_pct);
    EXPECT_FALSE(s.ping_ms);
    EXPECT_FALSE(s.process_name);
    EXPECT_EQ(s.top_processes, "");
    EXPECT_EQ(s.network_target, "1.1.1.1");
    EXPECT_FALSE(s.sensors_ok);
    EXPECT_FALSE(s.fps_ok);
    EXPECT_TRUE(s.is_admin);
    EXPECT_EQ(s.status, ConnectionStatus::SENSORS_OFFLINE);
}

TEST(Collector, StartAndStopReachTheSourcesInOrder) {
    Harness h(true, true, 100);
    h.admin = true;
    PresentMonMetrics pm;
    pm.fps = 60.0;
    h.rig.presentmon->value = pm;
    auto log = h.rig.log;
    std::atomic<int> polls{0};
    std::string thread_name;
    h.collector->on_update([&](const HardwareSnapshot&) {
#ifdef __linux__
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (polls.load() == 0) thread_name = name;
#endif
        ++polls;
    });
    h.collector->start();
    for (int i = 0; i < 500 && polls.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.collector->stop();
    ASSERT_GE(polls.load(), 1);
    const EventLog want = {"network.start",    "acpi.start",      "nvidia.start",    "disk.start",
                           "presentmon.start", "presentmon.stop", "network.stop",    "acpi.stop",
                           "nvidia.stop",      "disk.stop",       "user_mode.close", "sensors.close"};
    EXPECT_EQ(*log, want);
#ifdef __linux__
    EXPECT_EQ(thread_name, "metrics-collect");  // Linux keeps 15 bytes of "metrics-collector"
#endif
}

TEST(Collector, NoCallbackOnceStopHasBegun) {
    // A poll held inside the sensor read while stop() runs: the snapshot it
    // finishes may be kept, but nobody is called back with it, since the
    // caller of stop() may be tearing its consumers down.
    Harness h(true, false, 100);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    h.rig.sensors->on_read = [&] {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::atomic<int> calls{0};
    h.collector->on_update([&](const HardwareSnapshot&) { ++calls; });
    h.collector->start();
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    std::thread stopper([&] { h.collector->stop(); });
    while (h.collector->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(h.rig.sensors->closed);  // the poll ended within the wait, so the readers were closed
}

namespace {

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A source that goes dark, stays dark for many polls and comes back leaves
// two lines in the log, whatever the poll count.
TEST(Collector, SourceStateChangesAreLoggedOnce) {
    velmora::test::TempDir dir;
    const auto file = dir / "velmora.log";
    ASSERT_FALSE(velmora::common::init_log({.file = file}).has_value());
    Harness h;
    RtssMetrics frames;
    frames.fps = 120.0;
    frames.frametime_ms = 8.3;
    h.rig.rtss->value = frames;
    h.poll();
    h.rig.rtss->value.reset();
    for (int i = 0; i < 30; ++i) h.poll();
    h.rig.rtss->value = frames;
    for (int i = 0; i < 30; ++i) h.poll();
    h.rig.rtss->throws = true;  // a throwing read counts as dark too, and its fault is logged once
    h.poll();
    h.poll();
    velmora::common::shutdown_log();
    const std::string log = velmora::test::read_text(file);
    EXPECT_EQ(occurrences(log, "RTSS: no reading"), 2u) << log;
    EXPECT_EQ(occurrences(log, "RTSS: available again"), 1u) << log;
    EXPECT_EQ(occurrences(log, "source failed"), 1u) << log;
}

// The log line of a source that throws names that source, so a fault in the
// field points at the reader to look at.
TEST(Collector, AThrowingSourceIsNamedInTheLog) {
    struct Case {
        const char* name;  // as the log line names it
        MayThrow* (*pick)(Rig&);
    };
    const Case cases[] = {
        {"sensors", [](Rig& r) -> MayThrow* { return r.sensors; }},
        {"user_mode", [](Rig& r) -> MayThrow* { return r.user_mode; }},
        {"acpi", [](Rig& r) -> MayThrow* { return r.acpi; }},
        {"nvidia", [](Rig& r) -> MayThrow* { return r.nvidia; }},
        {"disk_fallback", [](Rig& r) -> MayThrow* { return r.disk; }},
        {"rtss", [](Rig& r) -> MayThrow* { return r.rtss; }},
        {"presentmon", [](Rig& r) -> MayThrow* { return r.presentmon; }},
        {"network", [](Rig& r) -> MayThrow* { return r.network; }},
        {"processes", [](Rig& r) -> MayThrow* { return r.processes; }},
        {"diagnostics", [](Rig& r) -> MayThrow* { return r.diagnostics; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::TempDir dir;
        const auto file = dir / "velmora.log";
        ASSERT_FALSE(velmora::common::init_log({.file = file}).has_value());
        Harness h(true, /*presentmon=*/true);
        h.admin = true;
        MayThrow* broken = c.pick(h.rig);
        broken->throws = true;
        // A text of its own: the log keeps one line per distinct fault for the whole process.
        broken->what = std::string("naming test fault of ") + c.name;
        h.poll();
        velmora::common::shutdown_log();
        const std::string log = velmora::test::read_text(file);
        EXPECT_EQ(occurrences(log, std::string("collector source ") + c.name + ": naming test fault of " + c.name), 1u)
            << log;
        for (const auto& other : cases) {  // and no other source is blamed
            if (std::string_view(other.name) == c.name) continue;
            EXPECT_EQ(occurrences(log, std::string("collector source ") + other.name + ":"), 0u) << log;
        }
    }
}

}  // namespace
