#pragma once
// The GPU's own account of what limits its clock, and its power limit.
//
// Linux:
//   amdgpu   device/gpu_metrics, a binary table led by a header
//            {u16 structure_size, u8 format_revision, u8 content_revision}.
//            The ASIC-independent 64-bit throttle status is read from the
//            versions that carry it: 1.3 (offset 112), 2.2, 2.3 and 2.4
//            (offset 120). The other versions the kernel documents carry
//            either no status (3.0: residency counters only) or only the
//            ASIC-dependent word (1.0–1.2, 1.4, 1.5, 2.0, 2.1) whose bits mean
//            different throttlers on different chips: those give absent. A
//            table shorter than its header says, or than the field, is absent.
//            Bits 0–15 power (PPT, SPL, FPPT, SPPT), 16–31 current (TDC, EDC,
//            APCC), 32–43 temperature, 44–47 VR hot and PROCHOT, 56+ other.
//            The power limit is the card's hwmon power1_cap (µW).
//   i915     cardN/gt/gt*/throttle_reason_{status,pl1,pl2,pl4,thermal,
//            prochot,ratl,vr_thermalert,vr_tdc} (0 or 1 each).
//   xe       cardN/device/tile*/gt*/freq0/throttle/{status,reason_…} alike.
// A runtime-suspended card is never read (reading wakes it).
//
// Windows: no such files (NVML gives NVIDIA's reasons, platform/nvml.hpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/gpu_devices.hpp"
#include "platform/gpu_throttle_reasons.hpp"

namespace velmora::platform {

struct GpuMetricsTable {
    int format = 0;                               // format_revision
    int content = 0;                              // content_revision
    std::optional<std::uint64_t> indep_throttle;  // ASIC-independent throttle status bits
};

// Absent when the buffer is not a gpu_metrics table of a known layout.
std::optional<GpuMetricsTable> parse_gpu_metrics(std::span<const unsigned char> bytes);
// The amdgpu ASIC-independent throttler bits as gpu_throttle bits.
unsigned amd_throttle_reasons(std::uint64_t indep);

struct GpuLimits {
    std::optional<unsigned> throttle_reasons;  // gpu_throttle bits
    std::optional<double> power_limit_w;       // W
};

class GpuThrottleReader {
public:
    virtual ~GpuThrottleReader() = default;
    virtual GpuLimits read() = 0;
};

// The reader for one card; null where the card's driver gives no such files.
std::unique_ptr<GpuThrottleReader> make_gpu_throttle_reader(const GpuDevice& gpu);

}  // namespace velmora::platform
