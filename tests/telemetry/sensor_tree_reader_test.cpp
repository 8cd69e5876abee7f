// Which sensor each figure of the sensor reader comes from, on real trees;
// conversions and the edge cases of the assembly on hand-built trees; the
// reader's load, retry and threading.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "telemetry/sensor_tree_reader.hpp"
#include "lhm_json_tree.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

using K = HardwareKind;
using T = SensorType;

TreeSensor s(std::string name, T type, std::optional<double> value) { return {std::move(name), type, value}; }
TreeHardware hw(K kind, std::vector<TreeSensor> sensors, std::vector<TreeHardware> sub = {}) {
    return {kind, "hw", std::move(sensors), std::move(sub), {}};
}

TEST(SensorTreeConversions, ByNameAndType) {
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb("Memory Used (GB)", T::SmallData, 2.0), 2048.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb("GPU Memory Used", T::SmallData, 577.0), 577.0);
    // The library's Data sensors are in GB whatever their name says.
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb("Memory Used", T::Data, 8.5), 8704.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb("Memory Used (GB)", T::Data, 2.0), 2048.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb_s("Read Rate (Bytes/s)", 2097152.0), 2.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb_s("Write KB/s", 2048.0), 2.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb_s("Read Rate (MB/s)", 3.5), 3.5);
    // The library's storage rates carry no unit in the name: bytes per second.
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb_s("Read Rate", 52428800.0), 50.0);
    EXPECT_DOUBLE_EQ(sensor_tree_rules::to_mb_s("Write Rate", 1572864.0), 1.5);
}

TEST(LhmValueText, DecimalCommaUnitsAndNoValue) {
    EXPECT_EQ(parse_lhm_value("40,0 °C"), 40.0);
    EXPECT_EQ(parse_lhm_value("3149.9 MHz"), 3149.9);
    EXPECT_EQ(parse_lhm_value("-3,5 °C"), -3.5);
    EXPECT_EQ(parse_lhm_value("12"), 12.0);
    EXPECT_EQ(parse_lhm_value("NaN"), std::nullopt);
    EXPECT_EQ(parse_lhm_value("-"), std::nullopt);
    EXPECT_EQ(parse_lhm_value(""), std::nullopt);
    EXPECT_EQ(parse_lhm_value("1,2,3 V"), std::nullopt);
}

// The edge cases of the assembly, each a tree and what must come out.
struct TreeCase {
    const char* title;
    SensorTree tree;
    std::function<void(const SensorTreeMetrics&)> check;
};

class Assembly : public ::testing::TestWithParam<TreeCase> {};

TEST_P(Assembly, Result) {
    SCOPED_TRACE(GetParam().title);
    GetParam().check(collect_sensor_tree_metrics(GetParam().tree));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Assembly,
    ::testing::Values(
        TreeCase{"package beats cores",
                 {hw(K::Cpu, {s("Core #1", T::Temperature, 55), s("Core #2", T::Temperature, 61),
                              s("CPU Package", T::Temperature, 63)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.cpu_temp_c, 63.0); }},
        TreeCase{"first of equal scores stays",
                 {hw(K::Cpu, {s("Core #1", T::Temperature, 55), s("Core #2", T::Temperature, 61)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.cpu_temp_c, 55.0); }},
        TreeCase{"cool board CPU sensor ignored",
                 {hw(K::Motherboard, {s("CPU", T::Temperature, 34.0)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, std::nullopt);
                     EXPECT_FALSE(m.cpu_temp_from_mobo);
                 }},
        TreeCase{"warm board CPU sensor used",
                 {hw(K::Motherboard, {}, {hw(K::Motherboard, {s("CPU", T::Temperature, 36.0)})})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, 36.0);
                     EXPECT_TRUE(m.cpu_temp_from_mobo);
                 }},
        TreeCase{"a CPU socket sensor is the board's CPU reading, not the SoC",
                 {hw(K::Motherboard, {s("CPU Socket", T::Temperature, 38.0), s("VSoC MOS", T::Temperature, 45.0)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, 38.0);
                     EXPECT_TRUE(m.cpu_temp_from_mobo);
                     EXPECT_EQ(m.cpu_soc_temp_c, std::nullopt);
                 }},
        TreeCase{"SoC as the last resort, not marked board",
                 {hw(K::Motherboard, {s("SoC", T::Temperature, 41.0), s("System", T::Temperature, 50.0)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, 41.0);
                     EXPECT_EQ(m.cpu_soc_temp_c, 41.0);
                     EXPECT_FALSE(m.cpu_temp_from_mobo);
                 }},
        TreeCase{"GPU core load beats D3D 3D",
                 {hw(K::GpuNvidia, {s("GPU Core", T::Load, 40), s("D3D 3D", T::Load, 95)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.gpu_load_pct, 40.0); }},
        TreeCase{"equal GPU load scores: the higher value",
                 {hw(K::GpuAmd, {s("GPU Core", T::Load, 30), s("GPU", T::Load, 70)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.gpu_load_pct, 70.0); }},
        TreeCase{"integrated GPU only",
                 {hw(K::GpuIntel, {s("GPU Core", T::Temperature, 48), s("D3D 3D", T::Load, 22)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.gpu_temp_c, 48.0);
                     EXPECT_EQ(m.gpu_load_pct, 22.0);
                     EXPECT_EQ(m.igpu_temp_c, 48.0);
                     EXPECT_EQ(m.igpu_load_pct, 22.0);
                 }},
        TreeCase{"integrated GPU temperature replaces a discrete load without temperature",
                 {hw(K::GpuNvidia, {s("GPU Core", T::Load, 90)}),
                  hw(K::GpuIntel, {s("GPU Core", T::Temperature, 48), s("D3D 3D", T::Load, 22)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.gpu_temp_c, 48.0);
                     EXPECT_EQ(m.gpu_load_pct, 22.0);
                 }},
        TreeCase{"CPU temperatures without values: blocked",
                 {hw(K::Cpu, {s("CPU Package", T::Temperature, std::nullopt),
                              s("Core #1", T::Temperature, std::nullopt), s("CPU Total", T::Load, 12)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, std::nullopt);
                     EXPECT_TRUE(m.cpu_temp_blocked);
                     EXPECT_EQ(m.cpu_load_pct, 12.0);
                 }},
        TreeCase{"only a distance sensor without value: not blocked",
                 {hw(K::Cpu, {s("Core #1 Distance to TjMax", T::Temperature, std::nullopt)})},
                 [](const SensorTreeMetrics& m) { EXPECT_FALSE(m.cpu_temp_blocked); }},
        TreeCase{"null CPU sensor next to a good one: not blocked",
                 {hw(K::Cpu, {s("Core #1", T::Temperature, std::nullopt), s("Core #2", T::Temperature, 50)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, 50.0);
                     EXPECT_FALSE(m.cpu_temp_blocked);
                 }},
        TreeCase{"no CPU sensors at all (kernel option off): nothing, not blocked",
                 {hw(K::GpuNvidia, {s("GPU Core", T::Temperature, 60)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, std::nullopt);
                     EXPECT_FALSE(m.cpu_temp_blocked);
                     EXPECT_EQ(m.gpu_temp_c, 60.0);
                 }},
        TreeCase{"a value that is not a number is skipped",
                 {hw(K::Cpu, {s("CPU Package", T::Temperature, std::numeric_limits<double>::quiet_NaN()),
                              s("Core #1", T::Temperature, 47)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.cpu_temp_c, 47.0); }},
        TreeCase{"memory: used and total as they are, GB converted",
                 {hw(K::Memory, {s("Memory", T::Load, 40), s("Memory Used (GB)", T::Data, 6.5),
                                 s("Memory Total (GB)", T::Data, 16)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.ram_usage_pct, 40.0);
                     EXPECT_EQ(m.ram_used_mb, 6656.0);
                     EXPECT_EQ(m.ram_total_mb, 16384.0);
                 }},
        TreeCase{"memory: available is what is left, the total is used + available",
                 {hw(K::Memory, {s("Memory Used", T::SmallData, 6000), s("Memory Available", T::SmallData, 10000)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.ram_used_mb, 6000.0);
                     EXPECT_EQ(m.ram_total_mb, 16000.0);
                 }},
        TreeCase{"memory as the library names it: Data in GB, physical memory before virtual",
                 {hw(K::Memory,
                     {s("Memory", T::Load, 53.1), s("Memory Used", T::Data, 8.5), s("Memory Available", T::Data, 7.5)}),
                  hw(K::Memory, {s("Memory Used", T::Data, 20.0), s("Memory Available", T::Data, 12.0)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.ram_used_mb, 8704.0);
                     EXPECT_EQ(m.ram_total_mb, 16384.0);
                 }},
        TreeCase{"memory: available without used gives no total",
                 {hw(K::Memory, {s("Memory Available", T::SmallData, 10000)})},
                 [](const SensorTreeMetrics& m) { EXPECT_EQ(m.ram_total_mb, std::nullopt); }},
        TreeCase{"storage rates: the largest of each list, converted",
                 {hw(K::Storage, {s("Read Rate KB/s", T::Throughput, 2048), s("Write Rate", T::Throughput, 1572864)}),
                  hw(K::Storage,
                     {s("Read Rate (Bytes/s)", T::Throughput, 5242880), s("Total Activity", T::Throughput, 99)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.disk_read_mb_s, 5.0);
                     EXPECT_EQ(m.disk_write_mb_s, 1.5);
                 }},
        TreeCase{"wrong hardware kinds are ignored",
                 {hw(K::Storage, {s("CPU Package", T::Temperature, 70), s("GPU Core", T::Load, 50)}),
                  hw(K::Other, {s("CPU Total", T::Load, 9)})},
                 [](const SensorTreeMetrics& m) {
                     EXPECT_EQ(m.cpu_temp_c, std::nullopt);
                     EXPECT_EQ(m.gpu_load_pct, std::nullopt);
                     EXPECT_EQ(m.cpu_load_pct, std::nullopt);
                 }}));

// ---- Which sensor each figure comes from, on real trees ----

SensorTree json_fixture(const char* file) { return test::lhm_tree_from_json(test::fixtures_dir() / "lhm" / file); }
SensorTree b650_tree() { return json_fixture("data_7800x3d_4080super.json"); }
SensorTree i5_pt_tree() { return json_fixture("data_composed_i5_13400_pt.json"); }

// Trees built line for line from the library's reports quoted in
// shared/fixtures/win/lhm/lhm_report_text_excerpts_real_hardware.txt.
SensorTree ryzen_7950x() {
    return {hw(K::Cpu, {s("CCDs Average (Tdie)", T::Temperature, 54.0625), s("CPU Total", T::Load, 1.44014)})};
}
SensorTree i5_13400_rtx_2070() {
    return {hw(K::Cpu, {s("Core Average", T::Temperature, 35.4), s("CPU Total", T::Load, 5.16657)}),
            hw(K::GpuNvidia, {s("GPU Core", T::Temperature, 37), s("GPU Core", T::Load, 16),
                              s("GPU Fan 1", T::Other, 1068), s("GPU Fan 2", T::Other, 1207)})};
}
SensorTree intel_package_power_and_temperature() {
    return {hw(K::Cpu, {s("CPU Package", T::Power, 13.9577), s("CPU Package", T::Temperature, 68)})};
}
SensorTree ohm_intel_quad_core() {
    return {hw(K::Cpu, {s("CPU Core #1", T::Temperature, 41), s("CPU Core #2", T::Temperature, 41),
                        s("CPU Core #3", T::Temperature, 41), s("CPU Core #4", T::Temperature, 41),
                        s("CPU Package", T::Temperature, 42)})};
}
SensorTree ga_880g_ud3h_board_only() {
    return {hw(K::Motherboard, {},
               {hw(K::Motherboard, {s("CPU VCore", T::Other, 1.344), s("VBat", T::Other, 3.104),
                                    s("Temperature #1", T::Temperature, 41)})})};
}
SensorTree ryzen_5_3400g_loads() {
    return {hw(K::Cpu, {s("CPU Core #1", T::Load, 20), s("CPU Core #2", T::Load, 50), s("CPU Core #3", T::Load, 54.55),
                        s("CPU Core #4", T::Load, 60), s("CPU Core #5", T::Load, 40), s("CPU Core #6", T::Load, 50),
                        s("CPU Core #7", T::Load, 60), s("CPU Core #8", T::Load, 50), s("CPU Total", T::Load, 48.07)})};
}

// The value of the first sensor called `name` of `type` on hardware of `kind`
// (sub-hardware included), as the tree holds it.
std::optional<double> value_of(const std::vector<TreeHardware>& items, K kind, std::string_view name, T type) {
    for (const auto& h : items) {
        if (h.kind == kind) {
            for (const auto& sensor : h.sensors)
                if (sensor.name == name && sensor.type == type) return sensor.value;
        }
        if (auto v = value_of(h.sub_hardware, kind, name, type)) return v;
    }
    return std::nullopt;
}

struct Chosen {
    const char* machine;
    SensorTree (*tree)();
    const char* figure;
    std::optional<double> SensorTreeMetrics::*field;
    // The sensor the figure must come from; no name: the figure stays absent.
    K kind = K::Cpu;
    const char* sensor = nullptr;
    T type = T::Temperature;
    double unit = 1.0;  // the figure's unit per the sensor's unit (GB -> MB, B/s -> MB/s)
};

constexpr double MB_PER_GB = 1024.0;
constexpr double MB_S_PER_B_S = 1.0 / 1048576.0;

class ChosenSensor : public ::testing::TestWithParam<Chosen> {};

TEST_P(ChosenSensor, FigureComesFromIt) {
    const Chosen& c = GetParam();
    SCOPED_TRACE(std::string(c.machine) + ": " + c.figure);
    const SensorTree tree = c.tree();
    const SensorTreeMetrics m = collect_sensor_tree_metrics(tree);
    if (c.sensor == nullptr) {
        EXPECT_EQ(m.*c.field, std::nullopt);
        return;
    }
    const auto source = value_of(tree, c.kind, c.sensor, c.type);
    ASSERT_TRUE(source.has_value()) << "no sensor \"" << c.sensor << "\" in the fixture";
    ASSERT_TRUE((m.*c.field).has_value()) << "expected \"" << c.sensor << "\"";
    EXPECT_DOUBLE_EQ(*(m.*c.field), *source * c.unit) << "expected \"" << c.sensor << "\"";
}

const char* const B650 = "Ryzen 7 7800X3D + RTX 4080 SUPER, MSI B650M (data.json)";
const char* const I5_PT = "i5-13400, UHD 730, two Super-I/O chips, Portuguese names (composed data.json)";

INSTANTIATE_TEST_SUITE_P(
    RealTrees, ChosenSensor,
    ::testing::Values(
        // Tctl/Tdie before the package, the L3 and CCD sensors and the board's "CPU".
        Chosen{B650, b650_tree, "cpu_temp_c", &SensorTreeMetrics::cpu_temp_c, K::Cpu, "Core (Tctl/Tdie)"},
        Chosen{B650, b650_tree, "cpu_load_pct", &SensorTreeMetrics::cpu_load_pct, K::Cpu, "CPU Total", T::Load},
        // A core clock; "Bus Speed" and "Fabric" are not the CPU's clock.
        Chosen{B650, b650_tree, "cpu_clock_mhz", &SensorTreeMetrics::cpu_clock_mhz, K::Cpu, "Core #1", T::Clock},
        // "Package", not "CPU PPT", "Total Power" or "Core Power".
        Chosen{B650, b650_tree, "cpu_power_w", &SensorTreeMetrics::cpu_power_w, K::Cpu, "Package", T::Power},
        Chosen{B650, b650_tree, "gpu_temp_c", &SensorTreeMetrics::gpu_temp_c, K::GpuNvidia, "GPU Core"},
        // "GPU Core" at 0 % over "GPU Memory" at 3.5 % and the D3D engines.
        Chosen{B650, b650_tree, "gpu_load_pct", &SensorTreeMetrics::gpu_load_pct, K::GpuNvidia, "GPU Core", T::Load},
        Chosen{B650, b650_tree, "gpu_core_clock_mhz", &SensorTreeMetrics::gpu_core_clock_mhz, K::GpuNvidia, "GPU Core",
               T::Clock},
        Chosen{B650, b650_tree, "gpu_power_w", &SensorTreeMetrics::gpu_power_w, K::GpuNvidia, "GPU Package", T::Power},
        // "GPU Memory Used" before "D3D Dedicated Memory Used"; "Free" is neither.
        Chosen{B650, b650_tree, "vram_used_mb", &SensorTreeMetrics::vram_used_mb, K::GpuNvidia, "GPU Memory Used",
               T::SmallData},
        Chosen{B650, b650_tree, "vram_total_mb", &SensorTreeMetrics::vram_total_mb, K::GpuNvidia, "GPU Memory Total",
               T::SmallData},
        // The board's "CPU Socket" sits near the CPU; it is not the SoC.
        Chosen{B650, b650_tree, "cpu_soc_temp_c", &SensorTreeMetrics::cpu_soc_temp_c},
        Chosen{B650, b650_tree, "igpu_temp_c", &SensorTreeMetrics::igpu_temp_c},
        // The package (localised) over the cores, the distance to TjMax and a NaN maximum.
        Chosen{I5_PT, i5_pt_tree, "cpu_temp_c", &SensorTreeMetrics::cpu_temp_c, K::Cpu, "Pacote da CPU"},
        Chosen{I5_PT, i5_pt_tree, "cpu_load_pct", &SensorTreeMetrics::cpu_load_pct, K::Cpu, "CPU Total", T::Load},
        Chosen{I5_PT, i5_pt_tree, "cpu_clock_mhz", &SensorTreeMetrics::cpu_clock_mhz, K::Cpu, "CPU Core #1", T::Clock},
        Chosen{I5_PT, i5_pt_tree, "cpu_power_w", &SensorTreeMetrics::cpu_power_w, K::Cpu, "CPU Package", T::Power},
        // Only the integrated GPU: it feeds both the GPU and the iGPU figures.
        Chosen{I5_PT, i5_pt_tree, "gpu_temp_c", &SensorTreeMetrics::gpu_temp_c, K::GpuIntel, "GPU Core"},
        Chosen{I5_PT, i5_pt_tree, "igpu_temp_c", &SensorTreeMetrics::igpu_temp_c, K::GpuIntel, "GPU Core"},
        Chosen{I5_PT, i5_pt_tree, "gpu_load_pct", &SensorTreeMetrics::gpu_load_pct, K::GpuIntel, "D3D 3D", T::Load},
        Chosen{I5_PT, i5_pt_tree, "ram_usage_pct", &SensorTreeMetrics::ram_usage_pct, K::Memory, "Memory", T::Load},
        Chosen{I5_PT, i5_pt_tree, "ram_used_mb", &SensorTreeMetrics::ram_used_mb, K::Memory, "Memory Used", T::Data,
               MB_PER_GB},
        Chosen{I5_PT, i5_pt_tree, "disk_read_mb_s", &SensorTreeMetrics::disk_read_mb_s, K::Storage, "Read Rate",
               T::Throughput, MB_S_PER_B_S},
        Chosen{I5_PT, i5_pt_tree, "disk_write_mb_s", &SensorTreeMetrics::disk_write_mb_s, K::Storage, "Write Rate",
               T::Throughput, MB_S_PER_B_S},
        Chosen{"Ryzen 9 7950X (report)", ryzen_7950x, "cpu_temp_c", &SensorTreeMetrics::cpu_temp_c, K::Cpu,
               "CCDs Average (Tdie)"},
        Chosen{"i5-13400 + RTX 2070 (report)", i5_13400_rtx_2070, "cpu_temp_c", &SensorTreeMetrics::cpu_temp_c, K::Cpu,
               "Core Average"},
        Chosen{"i5-13400 + RTX 2070 (report)", i5_13400_rtx_2070, "gpu_temp_c", &SensorTreeMetrics::gpu_temp_c,
               K::GpuNvidia, "GPU Core"},
        Chosen{"i5-13400 + RTX 2070 (report)", i5_13400_rtx_2070, "gpu_load_pct", &SensorTreeMetrics::gpu_load_pct,
               K::GpuNvidia, "GPU Core", T::Load},
        // One name for two sensors: each figure takes the one of its type.
        Chosen{"Intel, LHM 0.9.6 (report)", intel_package_power_and_temperature, "cpu_temp_c",
               &SensorTreeMetrics::cpu_temp_c, K::Cpu, "CPU Package"},
        Chosen{"Intel, LHM 0.9.6 (report)", intel_package_power_and_temperature, "cpu_power_w",
               &SensorTreeMetrics::cpu_power_w, K::Cpu, "CPU Package", T::Power},
        Chosen{"Intel quad core, OpenHardwareMonitor (report)", ohm_intel_quad_core, "cpu_temp_c",
               &SensorTreeMetrics::cpu_temp_c, K::Cpu, "CPU Package"},
        // A board chip's numbered temperature says nothing about the CPU.
        Chosen{"GA-880G-UD3H, IT8718F (report)", ga_880g_ud3h_board_only, "cpu_temp_c", &SensorTreeMetrics::cpu_temp_c},
        Chosen{"Ryzen 5 3400G, decimal comma (dump)", ryzen_5_3400g_loads, "cpu_load_pct",
               &SensorTreeMetrics::cpu_load_pct, K::Cpu, "CPU Total", T::Load}));

TEST(ChosenSensorFlags, RealBoardTreeIsNotABoardReadingNorBlocked) {
    const auto m = collect_sensor_tree_metrics(b650_tree());
    EXPECT_FALSE(m.cpu_temp_from_mobo);
    EXPECT_FALSE(m.cpu_temp_blocked);
}

TEST(ChosenSensorFlags, WithoutKernelDriverOnlyGpuRemains) {
    auto tree = b650_tree();
    // The library without its driver enables neither the CPU nor the board.
    std::erase_if(tree, [](const TreeHardware& h) { return h.kind == K::Cpu || h.kind == K::Motherboard; });
    auto m = collect_sensor_tree_metrics(tree);
    EXPECT_EQ(m.cpu_temp_c, std::nullopt);
    EXPECT_FALSE(m.cpu_temp_blocked);
    EXPECT_EQ(m.cpu_load_pct, std::nullopt);
    EXPECT_EQ(m.gpu_temp_c, value_of(tree, K::GpuNvidia, "GPU Core", T::Temperature));
    EXPECT_EQ(m.vram_total_mb, value_of(tree, K::GpuNvidia, "GPU Memory Total", T::SmallData));
}

// A provider whose load and update outcomes the test sets.
class FakeProvider final : public SensorTreeProvider {
public:
    struct State {
        int opens = 0, closes = 0, updates = 0;
        std::optional<bool> last_kernel;
        std::optional<std::string> open_error = "library missing";
        bool update_fails = false;
        bool throws = false;
        bool needs_kernel = true;
        SensorTree tree{hw(K::Cpu, {s("CPU Package", T::Temperature, std::nullopt)}),
                        hw(K::GpuNvidia, {s("GPU Core", T::Temperature, 55)})};
    };
    explicit FakeProvider(State& st) : _st(st) {}
    std::optional<std::string> open(bool kernel) override {
        ++_st.opens;
        _st.last_kernel = kernel;
        return _st.open_error;
    }
    const SensorTree* update() override {
        ++_st.updates;
        if (_st.throws) throw std::runtime_error("bridge fault");
        return _st.update_fails ? nullptr : &_st.tree;
    }
    void close() override { ++_st.closes; }
    bool needs_kernel_driver() const override { return _st.needs_kernel; }

private:
    State& _st;
};

TEST(SensorTreeReaderLifecycle, FailedLoadIsRetriedEveryFiveSeconds) {
    FakeProvider::State st;
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    EXPECT_EQ(st.opens, 0);  // nothing is loaded by the constructor
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 1);
    EXPECT_EQ(reader.last_error(), "library missing");
    clock.advance(4.9);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 1);  // inside the pause: no attempt
    clock.advance(0.1);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 2);
    st.open_error.reset();
    clock.advance(2.0);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 2);
    clock.advance(3.0);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(st.opens, 3);
    EXPECT_TRUE(reader.ready());
    EXPECT_EQ(reader.last_error(), "");
    EXPECT_EQ(m->gpu_temp_c, 55.0);
    EXPECT_TRUE(m->cpu_temp_blocked);
}

TEST(SensorTreeReaderLifecycle, FailedUpdateGivesAbsentForThatPollOnly) {
    FakeProvider::State st;
    st.open_error.reset();
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    ASSERT_TRUE(reader.read().has_value());
    st.update_fails = true;
    EXPECT_EQ(reader.read(), std::nullopt);
    st.update_fails = false;
    st.throws = true;
    EXPECT_EQ(reader.read(), std::nullopt);
    st.throws = false;
    EXPECT_TRUE(reader.read().has_value());
    EXPECT_EQ(st.opens, 1);  // stayed ready throughout
}

TEST(SensorTreeReaderLifecycle, ConfigureReopensOnlyOnChange) {
    FakeProvider::State st;
    st.open_error.reset();
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    ASSERT_TRUE(reader.read().has_value());
    reader.configure(false);
    ASSERT_TRUE(reader.read().has_value());
    EXPECT_EQ(st.opens, 1);
    reader.configure(true);
    EXPECT_TRUE(reader.kernel_enabled());
    EXPECT_FALSE(reader.ready());
    ASSERT_TRUE(reader.read().has_value());
    EXPECT_EQ(st.opens, 2);
    EXPECT_EQ(st.last_kernel, true);
}

TEST(SensorTreeReaderLifecycle, ConfigureAndCloseClearThePause) {
    FakeProvider::State st;
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    EXPECT_EQ(reader.read(), std::nullopt);
    reader.configure(false);  // same option but not ready: reopen at once
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 2);
    reader.close();
    EXPECT_EQ(reader.last_error(), "");
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(st.opens, 3);
}

TEST(SensorTreeReaderLifecycle, NoKernelDriverMeansNeverBlocked) {
    FakeProvider::State st;
    st.open_error.reset();
    st.needs_kernel = false;
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->cpu_temp_c, std::nullopt);
    EXPECT_FALSE(m->cpu_temp_blocked);
    EXPECT_FALSE(reader.kernel_driver_used());
    // The option off cannot be why a CPU temperature is missing here.
    EXPECT_TRUE(reader.kernel_enabled());
}

TEST(SensorTreeReaderLifecycle, ConfigureAndCloseFromAnotherThreadDuringReads) {
    FakeProvider::State st;
    st.open_error.reset();
    common::ManualClock clock;
    SensorTreeReader reader(false, std::make_unique<FakeProvider>(st), clock);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) reader.read();
    });
    for (int i = 0; i < 200; ++i) {
        reader.configure(i % 2 == 0);
        if (i % 7 == 0) reader.close();
    }
    stop = true;
    poller.join();
    reader.configure(true);
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->gpu_temp_c, 55.0);
    EXPECT_EQ(st.last_kernel, true);
}

}  // namespace
}  // namespace velmora::telemetry
