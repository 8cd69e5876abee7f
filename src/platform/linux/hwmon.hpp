#pragma once
// The hwmon sensor tree of Linux, with its roots injectable for tests.
#include <filesystem>
#include <memory>

#include "platform/sensor_provider.hpp"

namespace velmora::platform {

struct HwmonRoots {
    std::filesystem::path sys = "/sys";    // holds class/hwmon
    std::filesystem::path proc = "/proc";  // holds meminfo, stat, cpuinfo
};
std::unique_ptr<SensorTreeProvider> make_hwmon_provider(const HwmonRoots& roots = {});

}  // namespace velmora::platform
