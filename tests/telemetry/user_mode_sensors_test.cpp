#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <thread>

#include "telemetry/disk_io_fallback.hpp"
#include "telemetry/user_mode_sensors.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::telemetry;
using platform::CpuTimes;
using platform::DiskRates;
using platform::MemoryStatus;

namespace {

// Scripted disk counters; the script is shared so the test sees what the sensors did.
struct DiskScript {
    std::deque<DiskRates> rates;
    bool closed = false;
};

class FakeDisk final : public platform::DiskCounters {
public:
    explicit FakeDisk(std::shared_ptr<DiskScript> s) : _s(std::move(s)) {}
    DiskRates sample() override {
        if (_s->closed || _s->rates.empty()) return {};
        auto r = _s->rates.front();
        _s->rates.pop_front();
        return r;
    }
    void close() override { _s->closed = true; }

private:
    std::shared_ptr<DiskScript> _s;
};

UserModeInputs scripted(std::shared_ptr<std::deque<std::optional<CpuTimes>>> cpu,
                        std::optional<MemoryStatus> mem = std::nullopt, std::shared_ptr<DiskScript> disk = nullptr) {
    UserModeInputs in;
    in.cpu_times = [cpu]() -> std::optional<CpuTimes> {
        if (cpu->empty()) return std::nullopt;
        auto t = cpu->front();
        cpu->pop_front();
        return t;
    };
    in.memory = [mem] { return mem; };
    in.open_disk = [disk]() -> std::unique_ptr<platform::DiskCounters> {
        if (!disk) return nullptr;
        return std::make_unique<FakeDisk>(disk);
    };
    return in;
}

constexpr double MB = 1048576.0;

}  // namespace

TEST(UserModeSensors, CpuLoadNeedsTwoSamplesAndCoversTheInterval) {
    auto cpu = std::make_shared<std::deque<std::optional<CpuTimes>>>(std::deque<std::optional<CpuTimes>>{
        CpuTimes{1000, 5000, 3000},
        // Since the last read: idle 50, kernel 80 (idle included), user 20 → 50 %.
        CpuTimes{1050, 5080, 3020},
        std::nullopt,                // the times cannot be read: the last load stays
        CpuTimes{1050, 5080, 3020},  // no time passed: the last load stays
        CpuTimes{1150, 5180, 3020},  // all idle: 0 %
        CpuTimes{1150, 5200, 3100},  // all busy: 100 %
        CpuTimes{1400, 5300, 3100},  // idle beyond the total (clock skew): clamped to 0 %
    });
    UserModeSensors sensors(scripted(cpu));
    EXPECT_FALSE(sensors.read().cpu_load_pct.has_value());
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 50.0);
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 50.0);
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 50.0);
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 0.0);
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 100.0);
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 0.0);
}

// Parts not needed are not read; the CPU load starts over when needed again
// rather than spanning the gap or showing the load from before it.
TEST(UserModeSensors, PartsNotNeededAreNotRead) {
    auto cpu = std::make_shared<std::deque<std::optional<CpuTimes>>>(std::deque<std::optional<CpuTimes>>{
        CpuTimes{1000, 5000, 3000}, CpuTimes{1050, 5080, 3020},    // 50 %
        CpuTimes{9000, 99000, 9000}, CpuTimes{9100, 99100, 9100},  // after the gap: 50 % again
    });
    int memory_reads = 0;
    auto in = scripted(cpu);
    in.memory = [&memory_reads]() -> std::optional<MemoryStatus> {
        ++memory_reads;
        return MemoryStatus{8ull << 30, 2ull << 30, 75.0};
    };
    UserModeSensors sensors(in);
    sensors.read();
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 50.0);
    EXPECT_EQ(memory_reads, 2);

    auto skipped = sensors.read({false, false});
    EXPECT_EQ(skipped.cpu_load_pct, std::nullopt);
    EXPECT_EQ(skipped.ram_usage_pct, std::nullopt);
    EXPECT_EQ(cpu->size(), 2u);  // the CPU times were not read
    EXPECT_EQ(memory_reads, 2);

    EXPECT_EQ(sensors.read().cpu_load_pct, std::nullopt);  // needed again: a first sample
    EXPECT_DOUBLE_EQ(sensors.read().cpu_load_pct.value(), 50.0);
}

TEST(UserModeSensors, MemoryInMegabytes) {
    auto none = std::make_shared<std::deque<std::optional<CpuTimes>>>();
    MemoryStatus mem{8ull << 30, 2ull << 30, 75.0};
    auto m = UserModeSensors(scripted(none, mem)).read();
    EXPECT_DOUBLE_EQ(m.ram_total_mb.value(), 8192.0);
    EXPECT_DOUBLE_EQ(m.ram_used_mb.value(), 6144.0);
    EXPECT_DOUBLE_EQ(m.ram_usage_pct.value(), 75.0);

    // Available above total never gives negative use; a zero total gives no usage.
    auto odd = UserModeSensors(scripted(none, MemoryStatus{1ull << 20, 2ull << 20, 10.0})).read();
    EXPECT_DOUBLE_EQ(odd.ram_used_mb.value(), 0.0);
    auto zero = UserModeSensors(scripted(none, MemoryStatus{0, 0, std::nullopt})).read();
    EXPECT_FALSE(zero.ram_usage_pct.has_value());
    EXPECT_DOUBLE_EQ(zero.ram_total_mb.value(), 0.0);

    auto failed = UserModeSensors(scripted(none, std::nullopt)).read();
    EXPECT_FALSE(failed.ram_total_mb.has_value());
    EXPECT_FALSE(failed.ram_used_mb.has_value());
    EXPECT_FALSE(failed.ram_usage_pct.has_value());
}

TEST(UserModeSensors, DiskKeepsTheLastValuesWhenAReadGivesNothing) {
    auto none = std::make_shared<std::deque<std::optional<CpuTimes>>>();
    auto disk = std::make_shared<DiskScript>();
    disk->rates = {
        DiskRates{1 * MB, 2 * MB},
        DiskRates{std::nullopt, 0.5 * MB},  // one side: returned as read
        DiskRates{},                        // nothing: the last values of each side
        DiskRates{-4.0, 3 * MB},            // never negative
        DiskRates{std::nan(""), 4 * MB},    // not a number: no reading on that side
        DiskRates{std::nan(""), HUGE_VAL},  // nothing valid: the last values of each side
    };
    UserModeSensors sensors(scripted(none, std::nullopt, disk));

    auto a = sensors.read();
    EXPECT_DOUBLE_EQ(a.disk_read_mb_s.value(), 1.0);
    EXPECT_DOUBLE_EQ(a.disk_write_mb_s.value(), 2.0);
    auto b = sensors.read();
    EXPECT_FALSE(b.disk_read_mb_s.has_value());
    EXPECT_DOUBLE_EQ(b.disk_write_mb_s.value(), 0.5);
    auto c = sensors.read();
    EXPECT_DOUBLE_EQ(c.disk_read_mb_s.value(), 1.0);
    EXPECT_DOUBLE_EQ(c.disk_write_mb_s.value(), 0.5);
    auto d = sensors.read();
    EXPECT_DOUBLE_EQ(d.disk_read_mb_s.value(), 0.0);
    EXPECT_DOUBLE_EQ(d.disk_write_mb_s.value(), 3.0);
    auto nan_read = sensors.read();
    EXPECT_FALSE(nan_read.disk_read_mb_s.has_value());
    EXPECT_DOUBLE_EQ(nan_read.disk_write_mb_s.value(), 4.0);
    auto invalid = sensors.read();
    EXPECT_DOUBLE_EQ(invalid.disk_read_mb_s.value(), 0.0);
    EXPECT_DOUBLE_EQ(invalid.disk_write_mb_s.value(), 4.0);

    sensors.close();
    EXPECT_TRUE(disk->closed);
    disk->rates = {DiskRates{9 * MB, 9 * MB}};  // never sampled again
    auto e = sensors.read();
    EXPECT_DOUBLE_EQ(e.disk_read_mb_s.value(), 0.0);
    EXPECT_DOUBLE_EQ(e.disk_write_mb_s.value(), 4.0);
}

TEST(UserModeSensors, NoCountersGiveAbsentDisk) {
    auto none = std::make_shared<std::deque<std::optional<CpuTimes>>>();
    UserModeSensors sensors(scripted(none));
    auto m = sensors.read();
    EXPECT_FALSE(m.disk_read_mb_s.has_value());
    EXPECT_FALSE(m.disk_write_mb_s.has_value());
}

#ifndef _WIN32
TEST(UserModeSensors, ReadsAProcTreeThroughTheSystemReaders) {
    // The Linux readers over an injected /proc: a pair of /proc/stat captures,
    // meminfo, and a diskstats whose partitions, loop, dm and optical devices never count.
    velmora::test::TempDir proc;
    auto copy = [&](const std::string& from, const std::string& to) {
        auto text = platform::read_file(velmora::test::fixtures_dir() / "proc" / from);
        ASSERT_TRUE(text.has_value()) << from;
        velmora::test::write_file(proc / to, *text);
    };
    copy("stat_jc", "stat");
    copy("meminfo_jc", "meminfo");
    copy("diskstats_jc", "diskstats");
    common::ManualClock clock;
    UserModeInputs in;
    in.cpu_times = [&] { return platform::read_cpu_times(proc.path()); };
    in.memory = [&] { return platform::read_memory_status(proc.path()); };
    in.open_disk = [&]() -> std::unique_ptr<platform::DiskCounters> {
        return std::make_unique<platform::DiskstatsCounters>(proc.path(), "/velmora-no-such-sys-root", clock);
    };
    UserModeSensors sensors(in);

    auto first = sensors.read();
    EXPECT_FALSE(first.cpu_load_pct.has_value());
    EXPECT_DOUBLE_EQ(first.ram_total_mb.value(), 3997272.0 / 1024);
    EXPECT_DOUBLE_EQ(first.ram_used_mb.value(), (3997272.0 - 3386876.0) / 1024);
    EXPECT_DOUBLE_EQ(first.ram_usage_pct.value(), 100.0 * (3997272.0 - 3386876.0) / 3997272.0);

    copy("stat_jc_later", "stat");
    // 4 s later sda has read 8192 more sectors (4 MiB) and written 2048 (1 MiB);
    // its partitions and the loop device moved too, and must not count.
    clock.advance(4.0);
    std::string disks = *platform::read_file(proc / "diskstats");
    disks = common::replace_all(disks, " 892828 ", " 901020 ");
    disks = common::replace_all(disks, " 715384 ", " 717432 ");
    disks = common::replace_all(disks, " sda1 171 0 1368 ", " sda1 171 0 99999 ");
    disks = common::replace_all(disks, " loop0 48 0 718 ", " loop0 48 0 77777 ");
    velmora::test::write_file(proc / "diskstats", disks);
    auto second = sensors.read();
    EXPECT_DOUBLE_EQ(second.cpu_load_pct.value(), 55.0);
    EXPECT_DOUBLE_EQ(second.disk_read_mb_s.value(), 1.0);
    EXPECT_DOUBLE_EQ(second.disk_write_mb_s.value(), 0.25);

    // Unreadable and truncated files: absent values, never a throw.
    velmora::test::write_file(proc / "stat", "cpu  6032 162 84");
    velmora::test::write_file(proc / "meminfo", "MemTotal: 12");
    velmora::test::write_file(proc / "diskstats", "   8       0 sda 7185 2");
    clock.advance(1.0);
    auto broken = sensors.read();
    EXPECT_DOUBLE_EQ(broken.cpu_load_pct.value(), 55.0);  // the last load
    EXPECT_FALSE(broken.ram_total_mb.has_value());
    EXPECT_DOUBLE_EQ(broken.disk_read_mb_s.value(), 1.0);  // the last disk values
}
#endif

TEST(UserModeSensors, ThisMachineGivesSaneReadings) {
    UserModeSensors sensors;
    auto first = sensors.read();
    EXPECT_FALSE(first.cpu_load_pct.has_value());
    ASSERT_TRUE(first.ram_total_mb.has_value());
    EXPECT_GT(*first.ram_total_mb, 0.0);
    EXPECT_LE(first.ram_used_mb.value(), *first.ram_total_mb);
    EXPECT_GE(first.ram_usage_pct.value(), 0.0);
    EXPECT_LE(first.ram_usage_pct.value(), 100.0);

    // The system times move in clock ticks; wait until one has passed.
    std::optional<double> load;
    for (int i = 0; i < 200 && !load; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        load = sensors.read().cpu_load_pct;
    }
    ASSERT_TRUE(load.has_value());
    EXPECT_GE(*load, 0.0);
    EXPECT_LE(*load, 100.0);
    sensors.close();
}

TEST(DiskIoOutput, ParsingRules) {
    struct Case {
        const char* output;
        std::optional<double> r, w;
    };
    const Case cases[] = {
        {"{\"r\":1048576,\"w\":0}", 1.0, 0.0},
        {"  {\"r\":2097152.0,\"w\":524288}\r\n", 2.0, 0.5},
        {"\xEF\xBB\xBF{\"r\":1048576,\"w\":1048576}", 1.0, 1.0},
        {"[{\"r\":1048576,\"w\":0}]", std::nullopt, std::nullopt},  // a list is not the object
        {"", std::nullopt, std::nullopt},
        {" \r\n", std::nullopt, std::nullopt},
        {"Get-CimInstance : Invalid class", std::nullopt, std::nullopt},
        {"{\"r\":1048576,", std::nullopt, std::nullopt},
        {"42", std::nullopt, std::nullopt},
        {"{\"r\":\"1048576\",\"w\":2097152}", std::nullopt, 2.0},  // text is not a number
        {"{\"w\":1048576}", std::nullopt, 1.0},
        {"{\"r\":-5,\"w\":null}", 0.0, std::nullopt},
        {"{\"r\":true,\"w\":{}}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto [r, w] = parse_disk_io_output(c.output);
        EXPECT_EQ(r, c.r) << c.output;
        EXPECT_EQ(w, c.w) << c.output;
    }
}

TEST(DiskIoQuery, RunsPowerShellWithTheScriptAndALimit) {
    std::vector<std::string> seen;
    double limit = 0;
    auto result = run_disk_io_query([&](const std::vector<std::string>& argv, const platform::ProcessOptions& o) {
        seen = argv;
        limit = o.timeout_sec;
        platform::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        r.out = "{\"r\":1048576,\"w\":3145728}\r\n";
        return r;
    });
    EXPECT_EQ(result.first, 1.0);
    EXPECT_EQ(result.second, 3.0);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], "powershell");
    EXPECT_EQ(seen[1], "-NoProfile");
    EXPECT_EQ(seen[2], "-ExecutionPolicy");
    EXPECT_EQ(seen[3], "Bypass");
    EXPECT_EQ(seen[4], "-Command");
    EXPECT_EQ(seen[5],
              "$d = Get-CimInstance Win32_PerfFormattedData_PerfDisk_PhysicalDisk -ErrorAction SilentlyContinue | "
              "Where-Object { $_.Name -eq '_Total' } | Select-Object -First 1; if ($d) { @{ r = "
              "$d.DiskReadBytesPerSec; w = $d.DiskWriteBytesPerSec } | ConvertTo-Json -Compress }");
    EXPECT_DOUBLE_EQ(limit, 3.0);

    // A timed-out child gives nothing even if it printed something first.
    auto timed_out = run_disk_io_query([](const std::vector<std::string>&, const platform::ProcessOptions&) {
        platform::ProcessResult r;
        r.started = true;
        r.timed_out = true;
        r.out = "{\"r\":1048576,\"w\":0}";
        return r;
    });
    EXPECT_FALSE(timed_out.first || timed_out.second);
    EXPECT_FALSE(run_disk_io_query(nullptr).first.has_value());
}

namespace {

// Answers each query with the next scripted output; a null entry is a timeout.
struct ScriptedPowerShell {
    std::deque<std::optional<std::string>> outputs;
    int calls = 0;
    DiskIoRunner runner() {
        return [this](const std::vector<std::string>&, const platform::ProcessOptions&) {
            ++calls;
            platform::ProcessResult r;
            r.started = true;
            if (outputs.empty() || !outputs.front()) {
                r.timed_out = true;
            } else {
                r.exit_code = 0;
                r.out = *outputs.front();
            }
            if (!outputs.empty()) outputs.pop_front();
            return r;
        };
    }
};

}  // namespace

TEST(DiskIoMonitor, BacksOffTwentySecondsAfterAQueryWithoutValues) {
    common::ManualClock clock;
    ScriptedPowerShell ps;
    ps.outputs = {"[{\"r\":1,\"w\":2}]", "{\"r\":1048576,\"w\":2097152}", "{\"w\":0}", std::nullopt,
                  "{\"r\":3145728,\"w\":1048576}"};
    DiskIoMonitor monitor(2.0, ps.runner(), clock);

    monitor.poll_once();  // a list: both absent, back-off
    EXPECT_EQ(ps.calls, 1);
    EXPECT_FALSE(monitor.read().first.has_value());
    clock.advance(19.9);
    monitor.poll_once();
    EXPECT_EQ(ps.calls, 1);
    clock.advance(0.1);
    monitor.poll_once();
    EXPECT_EQ(ps.calls, 2);
    EXPECT_EQ(monitor.read(), DiskIoPair(1.0, 2.0));

    clock.advance(2.0);
    monitor.poll_once();  // only one side: the other keeps its value
    EXPECT_EQ(monitor.read(), DiskIoPair(1.0, 0.0));

    clock.advance(2.0);
    monitor.poll_once();  // PowerShell past its limit: the last values stay readable
    EXPECT_EQ(ps.calls, 4);
    EXPECT_EQ(monitor.read(), DiskIoPair(1.0, 0.0));
    clock.advance(10.0);
    monitor.poll_once();
    EXPECT_EQ(ps.calls, 4);
    clock.advance(10.0);
    monitor.poll_once();
    EXPECT_EQ(ps.calls, 5);
    EXPECT_EQ(monitor.read(), DiskIoPair(3.0, 1.0));
}

TEST(DiskIoMonitor, TheThreadQueriesAndStops) {
    DiskIoMonitor monitor(1.0, [](const std::vector<std::string>&, const platform::ProcessOptions&) {
        platform::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        r.out = "{\"r\":1048576,\"w\":1048576}";
        return r;
    });
    monitor.start();
    monitor.start();  // a second start while running does nothing
    for (int i = 0; i < 500 && !monitor.read().first; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(monitor.read(), DiskIoPair(1.0, 1.0));
#ifdef __linux__
    bool named = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "disk-io";
    }
    EXPECT_TRUE(named);
#endif
    monitor.stop();
}

TEST(DiskIoMonitor, WithoutPowerShellNothingRuns) {
    // Linux has no runner at all; under Wine there is no PowerShell to start.
    DiskIoMonitor monitor;
    monitor.start();
    monitor.poll_once();
    monitor.stop();
    EXPECT_FALSE(monitor.read().first.has_value());
    EXPECT_FALSE(monitor.read().second.has_value());
}
