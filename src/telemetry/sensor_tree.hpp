#pragma once
// The sensor tree the hardware sensor reader scores; its types live in the
// platform layer, which builds it (hwmon on Linux, the .NET library on Windows).
#include "platform/sensor_tree.hpp"

namespace velmora::telemetry {

using platform::GpuPlacement;
using platform::HardwareKind;
using platform::SensorTree;
using platform::SensorTreeProvider;
using platform::SensorType;
using platform::TreeHardware;
using platform::TreeSensor;

}  // namespace velmora::telemetry
