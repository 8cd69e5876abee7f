#pragma once
// The hwmon sensor tree of Linux, with its roots injectable for tests.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/clock.hpp"

#include "platform/sensor_provider.hpp"

namespace velmora::platform {

struct HwmonRoots {
    HwmonRoots() = default;
    HwmonRoots(std::filesystem::path sys_root, std::filesystem::path proc_root, const common::Clock* c = nullptr,
               std::function<void(const std::string&)> log_sink = {})
        : sys(std::move(sys_root)), proc(std::move(proc_root)), clock(c), log(std::move(log_sink)) {}
    std::filesystem::path sys = "/sys";           // holds class/hwmon and class/drm
    std::filesystem::path proc = "/proc";         // holds meminfo, stat, cpuinfo
    const common::Clock* clock = nullptr;         // energy intervals and device checks; null: the system clock
    std::function<void(const std::string&)> log;  // one line per device change; may be empty
    // /proc/stat and /proc/meminfo through the process-wide readers the
    // user-mode sensors share (one read per poll); only with the real /proc.
    bool share_proc_reads = false;
};
std::unique_ptr<SensorTreeProvider> make_hwmon_provider(const HwmonRoots& roots = {});

}  // namespace velmora::platform
