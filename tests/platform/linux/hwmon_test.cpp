// The Linux sensor tree over hwmon fixture trees, scored by the reader.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "telemetry/sensor_tree_reader.hpp"
#include "platform/sensor_provider.hpp"
#include "support/test_support.hpp"
#include "platform/linux/hwmon.hpp"

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;

fs::path machine(const std::string& name) { return test::fixtures_dir() / "sysfs" / name; }

std::unique_ptr<SensorTreeProvider> provider_for(const fs::path& root, const common::Clock* clock = nullptr) {
    return platform::make_hwmon_provider({root, root / "proc", clock});
}

SensorTreeMetrics read_once(const fs::path& root, bool kernel = false) {
    common::ManualClock clock;
    SensorTreeReader reader(kernel, provider_for(root), clock);
    auto m = reader.read();
    EXPECT_TRUE(m.has_value());
    return m.value_or(SensorTreeMetrics{});
}

// Rewrites a file in place (same inode), as the kernel changes a value.
void overwrite(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
}

fs::path copy_machine(const test::TempDir& dir, const std::string& name) {
    fs::copy(machine(name), dir.path(), fs::copy_options::recursive);
    return dir.path();
}

TEST(HwmonTree, AmdDesktop) {
    auto m = read_once(machine("amd-desktop-x570i"));
    EXPECT_EQ(m.cpu_temp_c, 63.375);  // k10temp Tctl
    EXPECT_FALSE(m.cpu_temp_from_mobo);
    EXPECT_FALSE(m.cpu_temp_blocked);
    EXPECT_EQ(m.gpu_temp_c, 52.0);           // amdgpu edge, not junction or mem
    EXPECT_EQ(m.gpu_load_pct, 3.0);          // gpu_busy_percent
    EXPECT_EQ(m.gpu_power_w, 15.0);          // power1_average µW
    EXPECT_EQ(m.gpu_core_clock_mhz, 500.0);  // sclk Hz
    EXPECT_DOUBLE_EQ(*m.vram_used_mb, 668274688.0 / 1048576.0);
    EXPECT_DOUBLE_EQ(*m.vram_total_mb, 17163091968.0 / 1048576.0);
    EXPECT_EQ(m.cpu_clock_mhz, 3786.264);     // /proc/cpuinfo
    EXPECT_EQ(m.cpu_load_pct, std::nullopt);  // needs two /proc/stat reads
    // /proc/meminfo: MemTotal 3997272 kB, MemAvailable 3386876 kB.
    EXPECT_DOUBLE_EQ(*m.ram_used_mb, (3997272.0 - 3386876.0) / 1024.0);
    EXPECT_DOUBLE_EQ(*m.ram_total_mb, 3997272.0 / 1024.0);
    EXPECT_DOUBLE_EQ(*m.ram_usage_pct, (3997272.0 - 3386876.0) / 3997272.0 * 100.0);
    EXPECT_EQ(m.igpu_temp_c, std::nullopt);
    EXPECT_EQ(m.cpu_soc_temp_c, std::nullopt);
}

// Hardware items of the tree a provider builds for a machine: (name, kind).
std::vector<std::pair<std::string, HardwareKind>> items_of(const fs::path& root) {
    auto provider = provider_for(root);
    EXPECT_EQ(provider->open(false), std::nullopt);
    std::vector<std::pair<std::string, HardwareKind>> out;
    if (const SensorTree* tree = provider->update())
        for (const auto& hw : *tree) out.emplace_back(hw.name, hw.kind);
    return out;
}

TEST(HwmonTree, DriversMapToKinds) {
    using K = HardwareKind;
    using Items = std::vector<std::pair<std::string, HardwareKind>>;
    // Wi-Fi, battery, laptop EC, PCH and ACPI zones carry nothing the reader scores.
    EXPECT_EQ(items_of(machine("intel-laptop-xps13")),
              (Items{{"coretemp", K::Cpu}, {"i915", K::GpuIntel}, {"Total Memory", K::Memory}, {"nvme", K::Storage}}));
    EXPECT_EQ(items_of(machine("amd-desktop-x570i")), (Items{{"k10temp", K::Cpu},
                                                             {"amdgpu", K::GpuAmd},
                                                             {"Total Memory", K::Memory},
                                                             {"nct6798", K::Motherboard},
                                                             {"nvme", K::Storage}}));
}

TEST(HwmonTree, IntelLaptop) {
    auto m = read_once(machine("intel-laptop-xps13"));
    EXPECT_EQ(m.cpu_temp_c, 60.0);  // "Package id 0"
    // The i915 hwmon standing in here is an Arc A380's: i915 registers one
    // only for discrete cards, so it feeds the GPU fields and no iGPU exists.
    EXPECT_EQ(m.gpu_temp_c, 55.0);
    EXPECT_EQ(m.igpu_temp_c, std::nullopt);
    EXPECT_EQ(m.cpu_clock_mhz, 1183.463);  // the highest "cpu MHz" of the eight
    // meminfo without MemAvailable: MemFree + Buffers + Cached.
    ASSERT_TRUE(m.ram_total_mb.has_value());
    EXPECT_DOUBLE_EQ(*m.ram_total_mb, 3742148.0 / 1024.0);
}

TEST(HwmonTree, BoardChipOnly) {
    auto warm = read_once(machine("board-nct6798-x570i"));
    EXPECT_EQ(warm.cpu_temp_c, 48.5);  // CPUTIN; SYSTIN, AUXTIN, PECI and PCH are never taken
    EXPECT_TRUE(warm.cpu_temp_from_mobo);
    auto cool = read_once(machine("board-nct6798-a520m"));
    EXPECT_EQ(cool.cpu_temp_c, std::nullopt);  // CPUTIN 26.5 is below the 35 °C floor
    EXPECT_FALSE(cool.cpu_temp_from_mobo);
    EXPECT_FALSE(cool.cpu_temp_blocked);
}

TEST(HwmonTree, KernelOptionChangesNothingOnLinux) {
    auto off = read_once(machine("amd-desktop-x570i"), false);
    auto on = read_once(machine("amd-desktop-x570i"), true);
    EXPECT_EQ(off.cpu_temp_c, 63.375);
    EXPECT_EQ(on.cpu_temp_c, off.cpu_temp_c);
    common::ManualClock clock;
    SensorTreeReader reader(false, provider_for(machine("amd-desktop-x570i")), clock);
    EXPECT_FALSE(reader.kernel_driver_used());
}

TEST(HwmonTree, TdieIsPreferredOverAnOffsetTctl) {
    test::TempDir dir;
    test::write_file(dir / "class/hwmon/hwmon0/name", "k10temp\n");
    test::write_file(dir / "class/hwmon/hwmon0/temp1_label", "Tctl\n");
    test::write_file(dir / "class/hwmon/hwmon0/temp1_input", "72000\n");
    test::write_file(dir / "class/hwmon/hwmon0/temp2_label", "Tdie\n");
    test::write_file(dir / "class/hwmon/hwmon0/temp2_input", "52000\n");
    EXPECT_EQ(read_once(dir.path()).cpu_temp_c, 52.0);
}

TEST(HwmonTree, CpuLabelsToNames) {
    struct Case {
        const char* label;
        const char* name;
    };
    const Case cases[] = {
        {"Package id 0", "CPU Package"},  {"Package id 1", "CPU Package #2"},
        {"Physical id 0", "CPU Package"}, {"Core 0", "CPU Core #1"},
        {"Core 11", "CPU Core #12"},      {"Tccd2", "CCD2 (Tdie)"},
        {"Core 1e300", "Core 1e300"},     {"Core -3", "Core -3"},
        {"Core 2.5", "Core 2.5"},
    };
    test::TempDir dir;
    test::write_file(dir / "class/hwmon/hwmon0/name", "coretemp\n");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto n = std::to_string(i + 1);
        test::write_file(dir / ("class/hwmon/hwmon0/temp" + n + "_label"), std::string(cases[i].label) + "\n");
        test::write_file(dir / ("class/hwmon/hwmon0/temp" + n + "_input"), "40000\n");
    }
    auto provider = provider_for(dir.path());
    ASSERT_EQ(provider->open(false), std::nullopt);
    const SensorTree* tree = provider->update();
    ASSERT_NE(tree, nullptr);
    ASSERT_FALSE(tree->empty());
    std::vector<std::string> names;
    for (const auto& sensor : tree->front().sensors)
        if (sensor.type == SensorType::Temperature) names.push_back(sensor.name);
    ASSERT_EQ(names.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(names[i], cases[i].name) << cases[i].label;
}

TEST(HwmonTree, CpuLoadFromTwoStatReads) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    common::ManualClock clock;
    SensorTreeReader reader(false, provider_for(root), clock);
    ASSERT_TRUE(reader.read().has_value());
    // +300 busy ticks (user 200, system 100) and +100 idle ticks.
    overwrite(root / "proc/stat", "cpu  6202 152 8498 3444536 448 0 1174 0 0 0\n");
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_DOUBLE_EQ(*m->cpu_load_pct, 75.0);
}

TEST(HwmonTree, GarbageAndVanishedFilesGiveAbsentValues) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    common::ManualClock clock;
    SensorTreeReader reader(false, provider_for(root, &clock), clock);
    ASSERT_TRUE(reader.read().has_value());
    overwrite(root / "class/hwmon/hwmon5/temp1_input", "garbage\n");     // Tctl
    overwrite(root / "class/hwmon/hwmon1/device/gpu_busy_percent", "");  // read gives nothing
    overwrite(root / "proc/meminfo", "MemTotal: x kB\n");
    overwrite(root / "proc/cpuinfo", "processor : 0\n");
    clock.advance(5.0);  // /proc/cpuinfo is read again only after its refresh pause
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->cpu_temp_c, 53.75);  // Tccd1 is next best
    EXPECT_FALSE(m->cpu_temp_blocked);
    EXPECT_EQ(m->gpu_load_pct, std::nullopt);
    EXPECT_EQ(m->ram_total_mb, std::nullopt);
    EXPECT_EQ(m->cpu_clock_mhz, std::nullopt);
    // The whole tree disappears (module unloaded): still no crash, no throw.
    fs::remove_all(root / "class");
    EXPECT_TRUE(reader.read().has_value());
}

TEST(HwmonTree, MissingSysRootGivesAnEmptyButUsableTree) {
    test::TempDir dir;
    common::ManualClock clock;
    SensorTreeReader reader(false, provider_for(dir.path()), clock);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->cpu_temp_c, std::nullopt);
    EXPECT_FALSE(m->cpu_temp_blocked);
}

// Counts inotify open and read events under `dirs` while `action` runs.
struct Access {
    int opens = 0;
    int reads = 0;
};
template <class F>
Access watch(const std::vector<fs::path>& dirs, F&& action) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (const auto& d : dirs) inotify_add_watch(fd, d.c_str(), IN_OPEN | IN_ACCESS);
    action();
    Access a;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & IN_OPEN) ++a.opens;
            if (e->mask & IN_ACCESS) ++a.reads;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return a;
}

TEST(HwmonTree, PollRereadsKeptFilesWithoutReopening) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    auto provider = provider_for(root);
    ASSERT_EQ(provider->open(false), std::nullopt);
    auto gpu = root / "class/hwmon/hwmon1";
    auto a = watch({gpu, gpu / "device", root / "proc"}, [&] { ASSERT_NE(provider->update(), nullptr); });
    EXPECT_EQ(a.opens, 0);
    EXPECT_GT(a.reads, 0);
}

TEST(HwmonTree, SuspendedGpuIsNotRead) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    auto gpu = root / "class/hwmon/hwmon1";
    test::write_file(gpu / "device/power/runtime_status", "suspended\n");
    common::ManualClock clock;
    SensorTreeReader reader(false, provider_for(root), clock);
    ASSERT_TRUE(reader.read().has_value());  // the scan reads names and labels once
    std::optional<SensorTreeMetrics> m;
    auto a = watch({gpu, gpu / "device"}, [&] { m = reader.read(); });
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(a.reads, 0);  // not one GPU value file touched (runtime_status lives in device/power)
    EXPECT_EQ(m->gpu_temp_c, std::nullopt);
    EXPECT_EQ(m->gpu_load_pct, std::nullopt);
    EXPECT_EQ(m->vram_used_mb, std::nullopt);
    EXPECT_EQ(m->cpu_temp_c, 63.375);  // everything else as usual
    overwrite(gpu / "device/power/runtime_status", "active\n");
    a = watch({gpu, gpu / "device"}, [&] { m = reader.read(); });
    EXPECT_GT(a.reads, 0);
    EXPECT_EQ(m->gpu_temp_c, 52.0);
}

// Each field group is one card's: the discrete card (or the integrated one
// when it is alone) feeds the GPU fields, the integrated one the iGPU fields.
TEST(HwmonTree, GpuFieldGroupsOnComposedMachines) {
    using O = std::optional<double>;
    struct Case {
        const char* machine;
        O gpu_temp, gpu_load, gpu_power, vram_used, igpu_temp, igpu_load;
    };
    const O none;
    const Case cases[] = {
        // APU + NVIDIA (its driver has no hwmon): the GPU fields wait for NVML,
        // none of the APU's values (4 GB carve-out included) lands in them.
        {"hybrid-laptop-phoenix-rtx4080", none, none, none, none, 25.0, 0.0},
        // APU + Radeon: the RX 7800 XT alone in the GPU fields (it has no VRAM
        // files in its capture, and the APU's must not fill them).
        {"apu-radeon-desktop-phoenix-rx7800xt", 24.0, 2.0, 32.0, none, 25.0, 0.0},
        // A handheld's APU is integrated and, alone, also the GPU.
        {"handheld-apu-strixpoint", 38.0, 3.0, none, 514580480.0 / 1048576.0, 38.0, 3.0},
        // Comet Lake iGPU (no hwmon) + Arc B580 (xe): the Arc is discrete.
        {"intel-cometlake-arc-b580", 46.0, none, none, none, none, none},
        {"intel-arc-a380-i915", 55.0, none, none, none, none, none},
        {"intel-arc-a380-xe", 56.0, none, none, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        auto m = read_once(machine(c.machine));
        EXPECT_EQ(m.gpu_temp_c, c.gpu_temp);
        EXPECT_EQ(m.gpu_load_pct, c.gpu_load);
        EXPECT_EQ(m.vram_used_mb, c.vram_used);
        EXPECT_EQ(m.igpu_temp_c, c.igpu_temp);
        EXPECT_EQ(m.igpu_load_pct, c.igpu_load);
        if (c.gpu_power) {
            EXPECT_EQ(m.gpu_power_w, c.gpu_power);
        }
    }
}

// Intel clocks from i915 and xe, power from the energy counters over the poll
// interval (nothing on the first poll).
TEST(HwmonTree, IntelClocksAndWatts) {
    struct Case {
        const char* machine;
        const char* energy;  // under the sys root
        double start_uj;
        double clock_mhz;
    };
    const Case cases[] = {
        {"intel-arc-a380-i915", "class/drm/card1/device/hwmon/hwmon1/energy1_input", 25637161804.0, 600.0},
        // xe: tile0/gt0/freq0/act_freq reads 0 while the GPU idles in RC6.
        {"intel-arc-a380-xe", "class/drm/card0/device/hwmon/hwmon0/energy2_input", 59540970520.0, 0.0},
        // B580: the "card" counter reads 0 (not kept); the "pkg" counter is.
        {"intel-cometlake-arc-b580", "class/drm/card1/device/hwmon/hwmon4/energy2_input", 29523753173.0, 400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        test::TempDir dir;
        auto root = copy_machine(dir, c.machine);
        common::ManualClock clock;
        SensorTreeReader reader(false, platform::make_hwmon_provider({root, root / "proc", &clock}), clock);
        auto first = reader.read();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->gpu_power_w, std::nullopt);
        EXPECT_EQ(first->gpu_core_clock_mhz, c.clock_mhz);
        overwrite(root / c.energy, std::to_string(static_cast<long long>(c.start_uj + 45e6)) + "\n");  // +45 J
        clock.advance(1.5);
        auto second = reader.read();
        ASSERT_TRUE(second.has_value());
        ASSERT_TRUE(second->gpu_power_w.has_value());
        EXPECT_DOUBLE_EQ(*second->gpu_power_w, 30.0);  // 45 J over 1.5 s
    }
}

// Package power from powercap RAPL where readable (also on AMD); absent, not
// zero, where the counter is missing; a wrapped counter is carried over.
TEST(HwmonTree, CpuPackagePowerFromRapl) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    EXPECT_EQ(read_once(root).cpu_power_w, std::nullopt);
    test::write_file(root / "class/powercap/intel-rapl:0/energy_uj", "262143000000\n");
    test::write_file(root / "class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    common::ManualClock clock;
    SensorTreeReader reader(false, platform::make_hwmon_provider({root, root / "proc", &clock}), clock);
    ASSERT_TRUE(reader.read().has_value());
    overwrite(root / "class/powercap/intel-rapl:0/energy_uj", "30671150\n");  // wrapped: +31 J in all
    clock.advance(0.5);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value() && m->cpu_power_w.has_value());
    EXPECT_NEAR(*m->cpu_power_w, (262143328850.0 - 262143000000.0 + 30671150.0) * 1e-6 / 0.5, 1e-9);
}

// /proc/cpuinfo is not read per poll: the clock is held between refreshes.
TEST(HwmonTree, CpuClockIsNotReadEveryPoll) {
    test::TempDir dir;
    auto root = copy_machine(dir, "amd-desktop-x570i");
    common::ManualClock clock;
    SensorTreeReader reader(false, platform::make_hwmon_provider({root, root / "proc", &clock}), clock);
    EXPECT_EQ(reader.read()->cpu_clock_mhz, 3786.264);
    overwrite(root / "proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 4400.000\n");
    clock.advance(1.0);
    auto a = watch({root / "proc"}, [&] { EXPECT_EQ(reader.read()->cpu_clock_mhz, 3786.264); });
    clock.advance(4.0);
    EXPECT_EQ(reader.read()->cpu_clock_mhz, 4400.0);
    EXPECT_GT(a.reads, 0);  // stat and meminfo, every poll
}

// Where cpufreq is there, the clock is its highest policy frequency and
// /proc/cpuinfo is not read at all; a policy that cannot be read is passed over.
TEST(HwmonTree, CpuClockFromCpufreqWhereThere) {
    test::TempDir dir;
    auto root = copy_machine(dir, "intel-laptop-xps13");
    fs::copy(machine("cpufreq-i7-1165G7"), root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    common::ManualClock clock;
    SensorTreeReader reader(false, platform::make_hwmon_provider({root, root / "proc", &clock}), clock);
    overwrite(root / "proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 9999.000\n");
    EXPECT_EQ(reader.read()->cpu_clock_mhz, 2499.992);  // policy5: 2499992 kHz
    overwrite(root / "devices/system/cpu/cpufreq/policy5/scaling_cur_freq", "garbage\n");
    overwrite(root / "devices/system/cpu/cpufreq/policy3/scaling_cur_freq", "4700000\n");
    clock.advance(5.0);
    EXPECT_EQ(reader.read()->cpu_clock_mhz, 4700.0);
    for (int p = 0; p < 8; ++p)
        overwrite(root / ("devices/system/cpu/cpufreq/policy" + std::to_string(p) + "/scaling_cur_freq"), "\n");
    clock.advance(5.0);
    EXPECT_EQ(reader.read()->cpu_clock_mhz, 9999.0);  // no policy readable: cpuinfo's highest MHz line
}

// A device that appears mid-run (a driver loaded later, an eGPU) is found by
// the next directory check, logged once, and read from then on.
TEST(HwmonTree, NewHwmonDeviceAppearsMidRun) {
    test::TempDir dir;
    auto root = copy_machine(dir, "handheld-apu-strixpoint");
    common::ManualClock clock;
    std::vector<std::string> log;
    SensorTreeReader reader(false,
                            platform::make_hwmon_provider(
                                {root, root / "proc", &clock, [&](const std::string& line) { log.push_back(line); }}),
                            clock);
    EXPECT_EQ(reader.read()->cpu_temp_c, std::nullopt);
    test::write_file(root / "class/hwmon/hwmon7/name", "k10temp\n");
    test::write_file(root / "class/hwmon/hwmon7/temp1_label", "Tctl\n");
    test::write_file(root / "class/hwmon/hwmon7/temp1_input", "61250\n");
    clock.advance(1.0);
    EXPECT_EQ(reader.read()->cpu_temp_c, std::nullopt);  // not before the next check
    clock.advance(2.0);
    EXPECT_EQ(reader.read()->cpu_temp_c, 61.25);
    EXPECT_EQ(reader.read()->igpu_temp_c, 38.0);  // the APU is still read
    clock.advance(3.0);
    reader.read();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("added hwmon7"), std::string::npos) << log[0];
    fs::remove_all(root / "class/hwmon/hwmon7");
    clock.advance(3.0);
    EXPECT_EQ(reader.read()->cpu_temp_c, std::nullopt);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("removed hwmon7"), std::string::npos) << log[1];
}

TEST(HwmonTree, ThisMachineNeverThrows) {
    common::ManualClock clock;
    SensorTreeReader reader(false, platform::make_hwmon_provider(), clock);
    EXPECT_TRUE(reader.read().has_value());
    clock.advance(1.0);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->cpu_temp_blocked);
}

}  // namespace
}  // namespace velmora::telemetry
