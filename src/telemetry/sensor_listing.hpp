#pragma once
// Everything the collector reads, as rows of a sensor list grouped by
// device: each sensor-tree input (when listed) and the snapshot's own figures
// (the GPU through drm or NVML, the stall and limit counters, network,
// frames), with running minimum, maximum and average since the statistics
// began. Plain C++ so the Sensors page's logic is tested without a display.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/sensor_tree.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::telemetry {

// Each input of a tree, units by sensor type (platform/sensor_tree.hpp).
std::vector<SensorReading> tree_readings(const SensorTree& tree, const std::string& source);

// The snapshot's figures, devices "CPU", "GPU", "iGPU", "Memory", "Disk",
// "Pressure", "Network" and "Frames"; absent figures are left out.
std::vector<SensorReading> snapshot_readings(const HardwareSnapshot& s);

struct SensorRow {
    SensorReading reading;      // the latest reading (its value may be absent now)
    std::optional<double> min;  // over the values seen since the statistics began
    std::optional<double> max;
    std::optional<double> avg;
    long long samples = 0;
};

// Running statistics keyed by device, name, unit and source. Adding is O(readings);
// rows come back grouped by device in first-seen order, sensors in
// first-seen order within their device.
class SensorStats {
public:
    void add(const std::vector<SensorReading>& readings);
    void reset();  // forget every minimum, maximum and average; rows stay until seen again
    std::vector<SensorRow> rows() const;

private:
    struct Entry {
        SensorRow row;
        double sum = 0;
        std::size_t order = 0;
    };
    std::map<std::string, Entry> _entries;
    std::map<std::string, std::size_t> _device_order;
    std::size_t _next = 0;
};

// CSV (RFC 4180: fields with a comma, quote or line break are quoted) with a
// header row; numbers with the shortest round-trip text, absent ones empty.
std::string sensor_rows_csv(const std::vector<SensorRow>& rows, const std::vector<std::string>& header);

}  // namespace velmora::telemetry
