#pragma once
// A hardware sensor tree as the sensor reader scores it: hardware items of a
// kind, with sub-hardware, each holding named sensors of a type and an
// optional value. Where the tree comes from (hwmon on Linux, the .NET sensor
// library on Windows) is the provider's business; the reader only scores.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

enum class HardwareKind { Cpu, Motherboard, Memory, Storage, GpuNvidia, GpuAmd, GpuIntel, Other };

// Where a GPU sits, when the provider knows: the reader feeds the iGPU
// fields from an integrated one and the GPU fields from a discrete one.
// Unknown leaves the decision to the kind (an Intel GPU counts as integrated).
enum class GpuPlacement { Unknown, Integrated, Discrete };

enum class SensorType { Temperature, Load, SmallData, Data, Throughput, Clock, Power, Other };

struct TreeSensor {
    std::string name;  // as the library (or our Linux mapping) names it
    SensorType type = SensorType::Other;
    // Units by type, as the library gives them: Temperature °C, Load %,
    // SmallData MB (GB when the name says "GB"), Data GB, Throughput B/s
    // (KB/s or MB/s when the name says so), Clock MHz, Power W.
    std::optional<double> value;  // absent: the sensor exists but gave no value
};

struct TreeHardware {
    HardwareKind kind = HardwareKind::Other;
    std::string name;
    std::vector<TreeSensor> sensors;
    std::vector<TreeHardware> sub_hardware;
    GpuPlacement placement = GpuPlacement::Unknown;  // GPU items only
};

using SensorTree = std::vector<TreeHardware>;

// Opens a sensor source and refreshes its tree. Used from one thread at a
// time (the sensor reader serialises calls). Implementations never throw.
class SensorTreeProvider {
public:
    virtual ~SensorTreeProvider() = default;
    // Loads what the tree needs. Absent on success, else why it failed.
    // `kernel`: whether CPU and board sensors may use a kernel driver.
    virtual std::optional<std::string> open(bool kernel) = 0;
    // Refreshes every value (the library's Update) and returns the tree, or
    // null when the refresh failed. The tree stays valid until the next
    // update() or close().
    virtual const SensorTree* update() = 0;
    virtual void close() = 0;
    // Whether CPU and board sensors depend on a kernel driver (and so on the
    // kernel option). False where the OS exposes them to everyone (Linux).
    virtual bool needs_kernel_driver() const = 0;
    // Where the values come from, as a person would name it.
    virtual std::string source_name() const { return "sensor tree"; }
};

}  // namespace velmora::platform
