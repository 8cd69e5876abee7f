// The kernel's stall and limit counters: pressure-stall text, /proc/vmstat
// text and the amdgpu gpu_metrics binary table, each fed the same input.
#include <span>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/gpu_throttle.hpp"
#include "platform/system_counters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_pressure(text);
    parse_vmstat(text);
    if (auto t = parse_gpu_metrics(std::span<const unsigned char>(data, size)); t && t->indep_throttle)
        amd_throttle_reasons(*t->indep_throttle);
    return 0;
}
