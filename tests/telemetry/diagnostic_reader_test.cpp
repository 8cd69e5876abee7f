// Counters into rates per poll, with the readers fed captured files.
#include "telemetry/diagnostic_reader.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;

struct ScriptedVm : platform::VmCountersReader {
    platform::VmCounters* now;
    explicit ScriptedVm(platform::VmCounters* v) : now(v) {}
    platform::VmCounters read() override { return *now; }
    double page_size_mb() const override { return 0.004096; }
};
struct ScriptedThrottle : platform::ThermalThrottleReader {
    std::optional<std::uint64_t>* now;
    explicit ScriptedThrottle(std::optional<std::uint64_t>* v) : now(v) {}
    std::optional<std::uint64_t> read() override { return *now; }
};

TEST(DiagnosticReader, CountersBecomeRatesSinceThePreviousRead) {
    // The first reading is node_exporter's captured vmstat; the second moves it on by known amounts.
    platform::VmCounters vm =
        platform::parse_vmstat(test::read_text(test::fixtures_dir() / "proc/vmstat_node_exporter"));
    std::optional<std::uint64_t> throttle = 654;  // the i7-1165G7 capture's sum
    test::TempDir proc;
    fs::create_directories(proc / "pressure");
    for (const char* f : {"cpu", "io", "memory"})
        fs::copy_file(test::fixtures_dir() / "proc/pressure-velmora-build-host-idle" / f, proc.path() / "pressure" / f);

    DiagnosticParts parts;
    parts.pressure = platform::make_pressure_reader(proc.path());
    parts.vm = std::make_unique<ScriptedVm>(&vm);
    parts.throttle = std::make_unique<ScriptedThrottle>(&throttle);
    parts.cpufreq = platform::make_cpu_frequency_reader(test::fixtures_dir() / "sysfs/cpu-limits-i7-1165G7");
    parts.rapl = platform::make_rapl_limit_reader(test::fixtures_dir() / "sysfs/rapl-desktop-ubuntuforums-2021");
    common::ManualClock clock;
    DiagnosticReader reader(std::move(parts), clock);

    auto first = reader.read({});
    EXPECT_FALSE(first.major_faults_per_s);  // nothing to compare with yet
    EXPECT_FALSE(first.cpu_throttle_events);
    EXPECT_FALSE(first.psi_io.some_stall_ms);
    EXPECT_EQ(first.psi_io.some_avg10_pct, 0.21);
    EXPECT_EQ(first.cpu_clock_max_mhz, 4700.0);
    EXPECT_FALSE(first.cpu_clock_mhz);  // not asked for
    EXPECT_EQ(first.cpu_power_limit_w, 125.0);

    clock.advance(0.5);
    *vm.major_faults += 120;    // 240 faults/s
    *vm.swap_in_pages += 1465;  // 1465 × 4096 B in 0.5 s ≈ 12 MB/s
    throttle = 666;
    fs::copy_file(test::fixtures_dir() / "proc/pressure-velmora-build-host-dd/io", proc.path() / "pressure/io",
                  fs::copy_options::overwrite_existing);
    auto second = reader.read({.cpu_clock = true});
    EXPECT_DOUBLE_EQ(*second.major_faults_per_s, 240.0);
    EXPECT_NEAR(*second.swap_in_mb_s, 12.0, 0.01);
    EXPECT_DOUBLE_EQ(*second.swap_out_mb_s, 0.0);
    EXPECT_EQ(second.cpu_throttle_events, 12.0);
    EXPECT_EQ(second.psi_io.some_avg10_pct, 2.74);
    EXPECT_DOUBLE_EQ(*second.psi_io.some_stall_ms, (8320744.0 - 7675231.0) / 1000.0);
    // The current clock is read at most every 5 s: asked for within the 5 s, it is not there yet.
    EXPECT_FALSE(second.cpu_clock_mhz);
    clock.advance(5.0);
    EXPECT_DOUBLE_EQ(*reader.read({.cpu_clock = true}).cpu_clock_mhz, 2499.992);

    throttle = 3;  // a counter that went back (CPU hot-unplugged): no events, not a huge number
    clock.advance(0.5);
    EXPECT_FALSE(reader.read({}).cpu_throttle_events);
}

}  // namespace
}  // namespace velmora::telemetry
