// Scoring rules, best table, conversions and assembly of the sensor reader,
// over hand-built trees and over a real LibreHardwareMonitor tree.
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

struct RuleCase {
    const char* rule;
    std::function<int(std::string_view)> fn;
    const char* name;  // lower-cased, as the reader passes it
    int score;
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, Score) {
    const auto& c = GetParam();
    EXPECT_EQ(c.fn(c.name), c.score) << c.rule << " \"" << c.name << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rules,
    ::testing::Values(
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cpu core #1 distance to tjmax", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "tjmax", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cpu vrm (mos)", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "dimm #1", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "soc", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "sa temperature", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "system agent", -1},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "core (tctl/tdie)", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cpu package", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "ccd1 (tdie)", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "pacote da cpu", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "ia cores", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "core max", 80},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "ccds average (tdie)", 100},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cores (average)", 80},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "núcleo máx", 80},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "p-core #1", 70},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "e-core #3", 55},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cpu core #2", 40},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "core #2", 40},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "núcleo 2", 40},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "cpu", 30},
        RuleCase{"cpu_temp", sensor_tree_rules::cpu_temp, "l3 (ccd1)", 10},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "cpu", 15},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "cputin", 15},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "cpu package", 40},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "vrm mos", -1},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "system", -1},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "auxtin0", -1},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "systin", -1},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "soc", 100},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "sa temperature", 100},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "cpu", -1},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "cpu soc", 100},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "soc temperature", 100},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "system agent", 100},
        // Board sensors that only hold the letters: the socket under the CPU
        // and the MOSFETs of the SoC voltage rail.
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "cpu socket", -1},
        RuleCase{"soc_temp", sensor_tree_rules::soc_temp, "vsoc mos", -1},
        RuleCase{"mobo_cpu_temp", sensor_tree_rules::mobo_cpu_temp, "cpu socket", 15},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "gpu hot spot", 20},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "gpu memory junction", 20},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "gpu core", 100},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "temperature", 100},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "gpu board", 60},
        RuleCase{"gpu_temp", sensor_tree_rules::gpu_temp, "edge", 40},
        RuleCase{"cpu_load", sensor_tree_rules::cpu_load, "cpu total", 100},
        RuleCase{"cpu_load", sensor_tree_rules::cpu_load, "total", 100},
        RuleCase{"cpu_load", sensor_tree_rules::cpu_load, "total activity", 80},
        RuleCase{"cpu_load", sensor_tree_rules::cpu_load, "cpu core max", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "d3d copy", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "gpu video engine", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "gpu bus", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "gpu memory controller", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "vr compositor", -1},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "d3d vr", 40},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "d3d 3d", 40},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "gpu core", 100},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "graphics core", 100},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "3d", 80},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "gpu memory", 70},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "load", 70},
        RuleCase{"gpu_load", sensor_tree_rules::gpu_load, "other", 30},
        RuleCase{"memory_load", sensor_tree_rules::memory_load, "memory", 100},
        RuleCase{"memory_load", sensor_tree_rules::memory_load, "load", 100},
        RuleCase{"memory_load", sensor_tree_rules::memory_load, "used", 50},
        RuleCase{"vram_used", sensor_tree_rules::vram_used, "gpu memory used", 100},
        RuleCase{"vram_used", sensor_tree_rules::vram_used, "d3d dedicated memory used", 100},
        RuleCase{"vram_used", sensor_tree_rules::vram_used, "used memory", 80},
        RuleCase{"vram_used", sensor_tree_rules::vram_used, "gpu memory free", -1},
        RuleCase{"vram_total", sensor_tree_rules::vram_total, "gpu memory total", 100},
        RuleCase{"vram_total", sensor_tree_rules::vram_total, "d3d dedicated memory total", 100},
        RuleCase{"vram_total", sensor_tree_rules::vram_total, "d3d dedicated memory used", -1},
        RuleCase{"vram_total", sensor_tree_rules::vram_total, "total gpu memory", 80},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "bus speed", -1},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "core #1", 60},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "cpu core #1", 60},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "cpu clock", 80},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "core", 80},
        RuleCase{"cpu_clock", sensor_tree_rules::cpu_clock, "fabric", 40},
        RuleCase{"gpu_clock", sensor_tree_rules::gpu_clock, "gpu memory", 20},
        RuleCase{"gpu_clock", sensor_tree_rules::gpu_clock, "gpu core", 100},
        RuleCase{"gpu_clock", sensor_tree_rules::gpu_clock, "graphics", 100},
        RuleCase{"gpu_clock", sensor_tree_rules::gpu_clock, "gpu shader", 50},
        RuleCase{"cpu_power", sensor_tree_rules::cpu_power, "package", 100},
        RuleCase{"cpu_power", sensor_tree_rules::cpu_power, "cpu cores", 70},
        RuleCase{"cpu_power", sensor_tree_rules::cpu_power, "core power", -1},
        RuleCase{"gpu_power", sensor_tree_rules::gpu_power, "gpu package", 80},
        RuleCase{"gpu_power", sensor_tree_rules::gpu_power, "board power", 80},
        RuleCase{"gpu_power", sensor_tree_rules::gpu_power, "power", 40},
        RuleCase{"gpu_power", sensor_tree_rules::gpu_power, "ppt", -1}));

TEST(LhmConversions, ByNameAndType) {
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
                 {hw(K::Cpu, {s("CPU Package", T::Temperature, std::nullopt), s("Core #1", T::Temperature, std::nullopt),
                              s("CPU Total", T::Load, 12)})},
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
                 {hw(K::Memory, {s("Memory", T::Load, 53.1), s("Memory Used", T::Data, 8.5),
                                 s("Memory Available", T::Data, 7.5)}),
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
                  hw(K::Storage, {s("Read Rate (Bytes/s)", T::Throughput, 5242880), s("Total Activity", T::Throughput, 99)})},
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

TEST(LhmDataJson, RyzenRtxBoardThroughTheScorer) {
    auto tree = test::lhm_tree_from_json(test::fixtures_dir() / "lhm" / "data_7800x3d_4080super.json");
    auto m = collect_sensor_tree_metrics(tree);
    EXPECT_EQ(m.cpu_temp_c, 40.0);         // "Core (Tctl/Tdie)", first of the score-100 names
    EXPECT_FALSE(m.cpu_temp_from_mobo);
    EXPECT_EQ(m.cpu_load_pct, 0.4);        // "CPU Total"
    EXPECT_EQ(m.cpu_clock_mhz, 4724.9);    // "Core #1"; "Bus Speed" is never a candidate
    EXPECT_EQ(m.cpu_power_w, 25.6);        // "Package"
    EXPECT_EQ(m.gpu_temp_c, 27.0);         // "GPU Core", not "GPU Hot Spot"
    EXPECT_EQ(m.gpu_load_pct, 0.0);        // "GPU Core" (100) over "GPU Memory" (70, 3.5 %)
    EXPECT_EQ(m.gpu_core_clock_mhz, 210.0);
    EXPECT_EQ(m.gpu_power_w, 10.9);        // "GPU Package"
    EXPECT_EQ(m.vram_used_mb, 577.0);      // "GPU Memory Used" before "D3D Dedicated Memory Used"
    EXPECT_EQ(m.vram_total_mb, 16376.0);
    // The board's "CPU Socket" is a board sensor near the CPU, not the SoC.
    EXPECT_EQ(m.cpu_soc_temp_c, std::nullopt);
    EXPECT_EQ(m.igpu_temp_c, std::nullopt);
    EXPECT_FALSE(m.cpu_temp_blocked);
}

TEST(LhmDataJson, WithoutKernelDriverOnlyGpuRemains) {
    auto tree = test::lhm_tree_from_json(test::fixtures_dir() / "lhm" / "data_7800x3d_4080super.json");
    // The library without its driver enables neither the CPU nor the board.
    std::erase_if(tree, [](const TreeHardware& h) { return h.kind == K::Cpu || h.kind == K::Motherboard; });
    auto m = collect_sensor_tree_metrics(tree);
    EXPECT_EQ(m.cpu_temp_c, std::nullopt);
    EXPECT_FALSE(m.cpu_temp_blocked);
    EXPECT_EQ(m.cpu_load_pct, std::nullopt);
    EXPECT_EQ(m.gpu_temp_c, 27.0);
    EXPECT_EQ(m.vram_total_mb, 16376.0);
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
