#include "telemetry/acpi_temp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "telemetry/fake_env.hpp"
#include "support/test_support.hpp"
#include "telemetry/acpi_temp_detail.hpp"

namespace velmora::telemetry {
namespace {

TEST(AcpiZoneScore, Table) {
    struct Case {
        const char* name;
        int score;
    };
    const Case cases[] = {
        {"ACPI\\ThermalZone\\CPUZ_0", 100},
        {"x86_pkg_temp", 100},
        {"TCPU", 100},
        {"\\_TZ.GPU_CORE", 100},  // CPU-like wins over the GPU hint
        {"ACPI\\ThermalZone\\GFXZ_0", -1},
        {"\\_TZ.PCHZ", -1},
        {"BAT0", -1},
        {"iwlwifi_1", -1},
        {"pch_cannonlake", -1},
        {"SYS FAN", -1},
        {"\\_SB.PCI0.LPCB.EC0.TZ", 55},
        {"\\_TZ.TZ00", 50},
        {"ACPI\\ThermalZone\\TZ01_0", 50},
        {"THRM", 50},
        {"acpitz", 35},
        {"INT3400 Thermal", 10},
        {"", 10},
        {"SEN1", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::_score_zone(c.name), c.score) << c.name;
}

TEST(AcpiZonePick, Table) {
    struct Case {
        const char* what;
        std::vector<ZoneRow> rows;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"cpu beats tz00", {{"CPUZ", 52.0}, {"\\_TZ.TZ00", 47.0}}, 52.0},
        {"tie on score: warmer", {{"\\_TZ.TZ00", 28.0}, {"\\_TZ.TZ01", 41.0}}, 41.0},
        {"lone low tz00", {{"\\_TZ.TZ00", 28.0}}, std::nullopt},
        {"low cpu trusted", {{"CPUZ", 30.0}}, 30.0},
        {"battery rejected", {{"BAT0", 35.0}, {"CPUZ", 60.0}}, 60.0},
        {"low best, warmer tz", {{"CPUZ", 30.0}, {"\\_TZ.THRM", 45.0}}, 45.0},
        {"warmer but weak score", {{"\\_TZ.TZ00", 25.0}, {"INT3400", 45.0}}, 45.0},
        {"low and nothing warm", {{"\\_TZ.TZ00", 25.0}, {"INT3400", 38.0}}, std::nullopt},
        {"out of range", {{"CPUZ", 125.0}, {"CPUZ", 0.0}, {"CPUZ", -44.0}}, std::nullopt},
        {"only negatives", {{"GFXZ", 60.0}}, std::nullopt},
        {"laptop sysfs", {{"acpitz", 16.0}, {"x86_pkg_temp", 43.0}}, 43.0},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::_pick_zone_temp(c.rows), c.expected) << c.what;
}

TEST(AcpiZoneJson, PrimaryAndSecondary) {
    auto one = parse_acpi_zone_json(R"({"name":"ACPI\\ThermalZone\\TZ00_0","c":27.8})");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].first, "ACPI\\ThermalZone\\TZ00_0");
    EXPECT_DOUBLE_EQ((*one)[0].second, 27.8);

    auto mixed = parse_acpi_zone_json(
        R"([{"name":"ACPI\\ThermalZone\\CPUZ_0","c":53},{"c":"hot"},{"name":null,"c":40.5},7,{"name":"X"}])");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 2u);
    EXPECT_EQ((*mixed)[1].first, "");
    EXPECT_DOUBLE_EQ((*mixed)[1].second, 40.5);

    auto latin1 = parse_acpi_zone_json("[{\"name\":\"Zona t\xE9rmica CPU\",\"c\":61.5}]");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(detail::_pick_zone_temp(*latin1), 61.5);

    for (const char* bad : {"", "   \r\n", "[]", "not json", "{\"name\":", "42"})
        EXPECT_FALSE(parse_acpi_zone_json(bad)) << bad;

    auto perf = parse_perf_zone_json(R"([{"name":"\\_TZ.CPUZ","t":3231.5},{"name":"\\_TZ.PCHZ","t":4000},{"t":null}])");
    ASSERT_TRUE(perf);
    ASSERT_EQ(perf->size(), 1u);  // 400 K (126.85 °C) is out of range
    EXPECT_NEAR((*perf)[0].second, 50.0, 1e-9);
    EXPECT_EQ(detail::_pick_zone_temp(*perf), (*perf)[0].second);
    EXPECT_FALSE(parse_perf_zone_json(""));
    EXPECT_FALSE(parse_perf_zone_json("garbage"));
}

TEST(AcpiSysfs, FixtureTrees) {
    auto root = test::fixtures_dir() / "sysfs";
    auto laptop = read_sysfs_thermal_zones(root / "thermal-laptop-i7-4600M-lkml2016");
    ASSERT_EQ(laptop.size(), 2u);
    EXPECT_EQ(laptop[0], ZoneRow("acpitz", 16.0));
    EXPECT_EQ(laptop[1], ZoneRow("x86_pkg_temp", 43.0));
    EXPECT_EQ(detail::_pick_zone_temp(laptop), 43.0);
    EXPECT_EQ(detail::_pick_zone_temp(read_sysfs_thermal_zones(root / "desktop-ubuntuforums-2021")), 68.0);
#ifndef _WIN32
    EXPECT_EQ(read_acpi_cpu_temp_c(root / "desktop-ubuntuforums-2021"), 68.0);  // Linux reads sysfs
#endif
    // Zone types without temperature files: no rows, no value.
    EXPECT_TRUE(read_sysfs_thermal_zones(root / "thermal-thinkpad-t14s-linuxpm2022").empty());
    EXPECT_TRUE(read_sysfs_thermal_zones(root / "thermal-laptop-i7-4710HQ-linuxpm2024").empty());
    EXPECT_TRUE(read_sysfs_thermal_zones(root / "no-such-machine").empty());
}

TEST(AcpiSysfs, GarbageAndVanishedFiles) {
    test::TempDir sys;
    auto zone = [&](int i, const std::string& type, const std::optional<std::string>& temp) {
        auto dir = sys.path() / "class" / "thermal" / ("thermal_zone" + std::to_string(i));
        test::write_file(dir / "type", type);
        if (temp) test::write_file(dir / "temp", *temp);
    };
    zone(0, "x86_pkg_temp\n", "hot\n");
    zone(1, "TCPU\n", "");
    zone(2, "acpitz\n", std::nullopt);
    zone(3, "TCPU\n", "51000 extra\n");
    zone(4, "pch_cannonlake\n", "47000\n");
    zone(5, "acpitz\n", "-44000\n");
    zone(6, "TCPU\n", std::string(100000, '9'));  // far more than a temp file holds
    auto rows = read_sysfs_thermal_zones(sys.path());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], ZoneRow("pch_cannonlake", 47.0));
    EXPECT_EQ(rows[1], ZoneRow("acpitz", -44.0));
    EXPECT_FALSE(detail::_pick_zone_temp(rows));
}

TEST(AcpiStuckAmbient, FiveSteadyLowReadingsAreRejected) {
    AmbientHistory h;
    const double readings[] = {27.9, 28.0, 27.8, 28.1};
    for (double t : readings) EXPECT_FALSE(detail::_looks_stuck_ambient(h, t));
    EXPECT_TRUE(detail::_looks_stuck_ambient(h, 28.0));
    h.rejections = 3;
    EXPECT_FALSE(detail::_looks_stuck_ambient(h, 50.0));  // a warm reading clears everything
    EXPECT_EQ(h.rejections, 0);
    EXPECT_TRUE(h.low_readings.empty());
    for (double t : {30.0, 31.0, 30.0, 31.0, 30.0}) EXPECT_FALSE(detail::_looks_stuck_ambient(h, t));  // moving by 1 °C
    for (int i = 0; i < 20; ++i) detail::_looks_stuck_ambient(h, 29.0);
    EXPECT_EQ(h.low_readings.size(), 8u);
}

// A scripted reading: returns the queued values one by one and counts the calls.
struct Script {
    std::vector<std::optional<double>> values;
    std::size_t calls = 0;
    AcpiTempMonitor::Reading fn() {
        return [this]() -> std::optional<double> {
            auto v = calls < values.size() ? values[calls] : std::nullopt;
            ++calls;
            return v;
        };
    }
};

TEST(AcpiMonitor, BackOffsAndPublishing) {
    common::ManualClock clock;
    Script script{{55.0, std::nullopt, 56.0, 30.0, 30.1, 30.0, 30.2, 30.1, std::nullopt, 30.0, 30.0, std::nullopt}};
    AcpiTempMonitor m(2.0, script.fn(), clock);
    EXPECT_FALSE(m.read());
    m.poll_once();
    EXPECT_EQ(m.read(), 55.0);
    m.poll_once();  // failure: the old value stays, 15 s back-off
    EXPECT_EQ(m.read(), 55.0);
    clock.advance(14.5);
    m.poll_once();
    EXPECT_EQ(script.calls, 2u);
    clock.advance(0.5);
    m.poll_once();
    EXPECT_EQ(m.read(), 56.0);
    for (int i = 0; i < 4; ++i) {
        clock.advance(2.0);
        m.poll_once();
    }
    EXPECT_EQ(m.read(), 30.2);
    clock.advance(2.0);
    m.poll_once();  // fifth steady low reading: stuck ambient, cleared, 4 s back-off
    EXPECT_FALSE(m.read());
    clock.advance(3.5);
    m.poll_once();
    EXPECT_EQ(script.calls, 8u);
    clock.advance(0.5);
    m.poll_once();  // failure after one rejection: nothing published anyway
    clock.advance(15.0);
    m.poll_once();  // 30.0 again: the history still holds steady readings, second rejection
    EXPECT_FALSE(m.read());
    clock.advance(4.0);
    m.poll_once();
    EXPECT_EQ(script.calls, 11u);
}

TEST(AcpiMonitor, ThreadRunsAndStops) {
    std::atomic<int> calls{0};
    AcpiTempMonitor m(1.0, [&]() -> std::optional<double> {
        ++calls;
        return 47.5;
    });
    m.start();
    m.start();  // a second start does nothing
    for (int i = 0; i < 500 && !m.read(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m.stop();
    EXPECT_EQ(m.read(), 47.5);
    EXPECT_GE(calls.load(), 1);
}

#ifdef _WIN32
// A stand-in "powershell" first on PATH: both queries print the same canned
// output, so which rows count shows which query answered.
TEST(AcpiReadWindows, PowerShellQueriesAndFallback) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(test::test_bin_dir() / test::fake_tool_name(), dir / "bin" / "powershell.exe");
    const char* old_path = std::getenv("PATH");
    test::ScopedEnv env;
    env.set("PATH", (dir / "bin").string() + ";" + (old_path ? old_path : ""))
        .set("VELMORA_FAKE_OUTPUT", (dir / "out.json").string())
        .set("VELMORA_FAKE_ARGS_OUT", (dir / "args.txt").string());
    auto args_for = [](const char* script) {
        return std::string("-NoProfile\n-ExecutionPolicy\nBypass\n-Command\n") + script + "\n";
    };
    struct Case {
        const char* what;
        const char* output;
        std::optional<double> expected;
        const char* last_script;  // the query that ran last
    };
    const Case cases[] = {
        {"primary answers", R"({"name":"ACPI\\ThermalZone\\CPUZ_0","c":52.0})", 52.0, ACPI_PRIMARY_SCRIPT},
        // No "c" member: no primary rows, so the secondary query reads "t".
        {"secondary after primary", R"([{"name":"\\_TZ.TZ00","t":3231.5}])", 50.0, ACPI_SECONDARY_SCRIPT},
        {"primary pick absent", R"([{"name":"\\_TZ.TZ00","c":28.0,"t":3231.5}])", 50.0, ACPI_SECONDARY_SCRIPT},
        {"nothing anywhere", "", std::nullopt, ACPI_SECONDARY_SCRIPT},
        {"not json", "Get-CimInstance : Invalid class", std::nullopt, ACPI_SECONDARY_SCRIPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir / "out.json", c.output);
        std::filesystem::remove(dir / "args.txt");
        auto t = read_acpi_cpu_temp_c();
        ASSERT_EQ(t.has_value(), c.expected.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.expected, 1e-9);
        }
        EXPECT_EQ(test::read_text(dir / "args.txt"), args_for(c.last_script));
    }
}
#endif

TEST(AcpiRead, PlatformReadingNeverThrows) {
    // Windows under Wine has no PowerShell: both queries fail into absent.
    // Linux reads this machine's zones: any value is a plausible temperature.
    auto t = read_acpi_cpu_temp_c();
    if (t) {
        EXPECT_GT(*t, 0.0);
        EXPECT_LT(*t, 125.0);
    }
#ifdef _WIN32
    EXPECT_FALSE(t);
#endif
}

}  // namespace
}  // namespace velmora::telemetry
