#include "platform/gpu_throttle.hpp"

// No GPU lists its throttle files here: NVIDIA's reasons come through NVML.
namespace velmora::platform {

std::unique_ptr<GpuThrottleReader> make_gpu_throttle_reader(const GpuDevice&) { return nullptr; }

}  // namespace velmora::platform
