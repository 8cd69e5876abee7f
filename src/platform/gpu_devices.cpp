// The choice of cards, the same on every platform.
#include "platform/gpu_devices.hpp"

namespace velmora::platform {

GpuChoice choose_gpus(const std::vector<GpuDevice>& gpus) {
    GpuChoice c;
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        const auto& g = gpus[i];
        if (g.role == GpuRole::Discrete) {
            if (!c.discrete) {
                c.discrete = i;
                continue;
            }
            const auto& best = gpus[*c.discrete];
            double a = g.vram_total_bytes.value_or(0), b = best.vram_total_bytes.value_or(0);
            if (a > b || (a == b && g.boot_vga && !best.boot_vga)) c.discrete = i;
        } else if (!c.integrated || (g.boot_vga && !gpus[*c.integrated].boot_vga)) {
            c.integrated = i;
        }
    }
    return c;
}

}  // namespace velmora::platform
