// The stall and limit readers over captured /proc and /sys trees.
#include "platform/system_counters.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& rel) { return test::fixtures_dir() / rel; }

TEST(PressureReader, ReadsTheThreeFiles) {
    test::TempDir proc;
    fs::create_directories(proc / "pressure");
    for (const char* f : {"cpu", "io", "memory"})
        fs::copy_file(fixture("proc/pressure-velmora-build-host-dd") / f, proc.path() / "pressure" / f);
    auto r = make_pressure_reader(proc.path());
    EXPECT_DOUBLE_EQ(r->cpu().some->avg10_pct, 61.02);
    EXPECT_DOUBLE_EQ(r->io().some->avg10_pct, 2.74);
    EXPECT_EQ(r->memory().full->total_us, 35183u);
    // Rewritten in place (the kernel makes the text anew on each read).
    test::write_file(proc.path() / "pressure/io", test::read_text(fixture("proc/pressure-procfs/io")));
    EXPECT_DOUBLE_EQ(r->io().full->avg10_pct, 0.20);
    auto none = make_pressure_reader(proc / "missing");
    EXPECT_FALSE(none->cpu().some);  // a kernel without pressure stall information
}

TEST(VmCountersReader, ReadsTheWholeFile) {
    test::TempDir proc;
    fs::copy_file(fixture("proc/vmstat_node_exporter"), proc / "vmstat");
    auto r = make_vm_counters_reader(proc.path());
    auto v = r->read();
    EXPECT_EQ(v.major_faults, 507162u);  // past the first page of the file
    EXPECT_EQ(v.swap_out_pages, 35045u);
    EXPECT_GT(r->page_size_mb(), 0.0);
    EXPECT_FALSE(make_vm_counters_reader(proc / "missing")->read().major_faults);
}

TEST(CpuFrequencyReader, HighestClockAndMaximumOfThePolicies) {
    auto r = make_cpu_frequency_reader(fixture("sysfs/cpu-limits-i7-1165G7"));
    auto f = r->read(true);
    EXPECT_EQ(f.max_mhz, 4700.0);
    EXPECT_DOUBLE_EQ(*f.current_mhz, 2499.992);  // policy5's 2499992 kHz
    auto no_current = r->read(false);
    EXPECT_FALSE(no_current.current_mhz);
    EXPECT_EQ(no_current.max_mhz, 4700.0);
    auto none = make_cpu_frequency_reader(fixture("sysfs/rapl-node-exporter"))->read(true);
    EXPECT_FALSE(none.max_mhz);
    EXPECT_FALSE(none.current_mhz);
}

TEST(ThermalThrottleReader, CoresAndOnePackageCounter) {
    test::TempDir sys;
    fs::copy(fixture("sysfs/cpu-limits-i7-1165G7"), sys.path(), fs::copy_options::recursive);
    auto r = make_thermal_throttle_reader(sys.path());
    // Cores 49+0+99+8 twice (SMT siblings share a counter but each CPU lists it) + package 156 once.
    EXPECT_EQ(r->read(), 2u * (49 + 0 + 99 + 8) + 156u);
    test::write_file(sys.path() / "devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "61\n");
    EXPECT_EQ(r->read(), 2u * (49 + 0 + 99 + 8) + 12u + 156u);
    test::write_file(sys.path() / "devices/system/cpu/cpu3/thermal_throttle/core_throttle_count", "x\n");
    EXPECT_FALSE(r->read());  // a part of the sum would look like a fall
    EXPECT_FALSE(make_thermal_throttle_reader(fixture("sysfs/rapl-node-exporter"))->read());
}

TEST(RaplLimitReader, PackageLongTermLimit) {
    EXPECT_EQ(make_rapl_limit_reader(fixture("sysfs/rapl-desktop-ubuntuforums-2021"))->read(), 125.0);
    // 4090 W beside a 95 W maximum: the firmware set no limit.
    EXPECT_FALSE(make_rapl_limit_reader(fixture("sysfs/rapl-node-exporter"))->read());
    EXPECT_FALSE(make_rapl_limit_reader(fixture("sysfs/cpu-limits-i7-1165G7"))->read());
}

}  // namespace
}  // namespace velmora::platform
