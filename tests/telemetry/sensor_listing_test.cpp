// The Sensors page's rows: tree inputs of a captured machine, the snapshot's
// own figures, running statistics and the CSV.
#include "telemetry/sensor_listing.hpp"

#include <gtest/gtest.h>

#include "platform/sensor_tree.hpp"

namespace velmora::telemetry {
namespace {

TEST(SensorListing, TreeInputsWithUnitsByType) {
    SensorTree tree(1);
    tree[0].name = "k10temp";
    tree[0].sensors = {{"Core (Tctl)", SensorType::Temperature, 63.375},
                       {"GPU Memory Used", SensorType::SmallData, 637.3},
                       {"Upload Speed", SensorType::Throughput, 1200.0},
                       {"Fan", SensorType::Other, std::nullopt}};
    tree[0].sub_hardware.resize(1);
    tree[0].sub_hardware[0].name = "nct6798";
    tree[0].sub_hardware[0].sensors = {{"CPU Package", SensorType::Power, 45.0}};
    auto r = tree_readings(tree, "hwmon");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].unit, "°C");
    EXPECT_EQ(r[1].unit, "MB");
    EXPECT_EQ(r[2].unit, "B/s");
    EXPECT_EQ(r[3].value, std::nullopt);  // listed, without a value
    EXPECT_EQ(r[4].device, "nct6798");
    EXPECT_EQ(r[4].source, "hwmon");
}

TEST(SensorListing, SnapshotFiguresByDeviceAbsentOnesLeftOut) {
    HardwareSnapshot s;
    s.cpu_temp_c = 63.4;
    s.cpu_temp_source = "acpi";
    s.gpu_throttle_reasons = 1u;
    s.psi_io.some_avg10_pct = 2.74;
    s.ping_ms = 20.0;
    auto r = snapshot_readings(s);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].device, "CPU");
    EXPECT_EQ(r[0].source, "thermal zone");
    EXPECT_EQ(r[1].device, "GPU");
    EXPECT_EQ(r[2].device, "Pressure");
    EXPECT_EQ(r[2].name, "I/O some, 10 s");
    EXPECT_EQ(r[3].source, "ping 1.1.1.1");
}

TEST(SensorListing, StatisticsSinceTheStartOrTheLastReset) {
    SensorStats stats;
    auto reading = [](const char* device, const char* name, std::optional<double> v) {
        return SensorReading{device, name, v, "°C", "hwmon"};
    };
    stats.add({reading("GPU", "Edge", 50.0), reading("CPU", "Tctl", 60.0)});
    stats.add({reading("CPU", "Tctl", 70.0), reading("GPU", "Edge", std::nullopt), reading("CPU", "Tccd1", 65.0)});
    auto rows = stats.rows();
    ASSERT_EQ(rows.size(), 3u);
    // Devices in first-seen order, sensors in first-seen order within them.
    EXPECT_EQ(rows[0].reading.name, "Edge");
    EXPECT_EQ(rows[1].reading.name, "Tctl");
    EXPECT_EQ(rows[2].reading.name, "Tccd1");
    EXPECT_EQ(rows[0].reading.value, std::nullopt);  // the latest reading had no value
    EXPECT_EQ(rows[0].max, 50.0);
    EXPECT_EQ(rows[1].min, 60.0);
    EXPECT_EQ(rows[1].max, 70.0);
    EXPECT_EQ(rows[1].avg, 65.0);
    stats.reset();
    rows = stats.rows();
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].min, std::nullopt);
    stats.add({reading("CPU", "Tctl", 61.0)});
    EXPECT_EQ(stats.rows()[1].max, 61.0);
    // Two sensors of one name and device (the tree's "GPU Core" load and clock) stay apart by unit.
    SensorStats gpu;
    gpu.add({{"amdgpu", "GPU Core", 3.0, "%", "hwmon"}, {"amdgpu", "GPU Core", 500.0, "MHz", "hwmon"}});
    ASSERT_EQ(gpu.rows().size(), 2u);
    EXPECT_EQ(gpu.rows()[0].max, 3.0);
}

TEST(SensorListing, CsvQuotesWhatNeedsIt) {
    SensorRow row;
    row.reading = {"NVIDIA GeForce RTX 4080, \"SUPER\"", "GPU Core", 52.5, "°C", "sensor tree / NVML"};
    row.min = 40.0;
    row.max = 71.25;
    row.avg = 55.0;
    SensorRow empty;
    empty.reading = {"CPU", "Fan", std::nullopt, "", "hwmon"};
    EXPECT_EQ(sensor_rows_csv({row, empty}, {"Device", "Sensor", "Current", "Min", "Max", "Avg", "Unit", "Source"}),
              "Device,Sensor,Current,Min,Max,Avg,Unit,Source\r\n"
              "\"NVIDIA GeForce RTX 4080, \"\"SUPER\"\"\",GPU Core,52.5,40.0,71.25,55.0,°C,sensor tree / NVML\r\n"
              "CPU,Fan,,,,,,hwmon\r\n");
}

}  // namespace
}  // namespace velmora::telemetry
