// On Windows the sensor library reports its own GPUs; there is no kernel
// list to read here.
#include "platform/gpu_devices.hpp"

namespace velmora::platform {

std::vector<GpuDevice> list_gpu_devices(const std::filesystem::path&) { return {}; }
std::vector<GpuDevice> list_gpu_devices() { return {}; }

std::function<bool()> make_suspend_probe(const GpuDevice&) {
    return [] { return false; };
}

}  // namespace velmora::platform
