#pragma once
// The Windows sensor tree: the bridge to LibreHardwareMonitorLib.
#include <filesystem>
#include <memory>

#include "platform/sensor_provider.hpp"

namespace velmora::platform {

// `lhm_dir`: the folder that should hold LibreHardwareMonitorLib.dll.
std::unique_ptr<SensorTreeProvider> make_lhm_bridge_provider(const std::filesystem::path& lhm_dir);
// vendor/lhm beside the running executable.
std::filesystem::path default_lhm_dir();

}  // namespace velmora::platform
