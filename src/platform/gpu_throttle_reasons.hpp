#pragma once
// Why a GPU runs below the clock it would reach, in one vendor-neutral set of
// bits (each source maps its own reasons onto these). A reading of 0 means
// the source reports no limit active; an absent reading means no source.

namespace velmora::platform::gpu_throttle {

constexpr unsigned POWER_CAP = 1u << 0;    // held at its power limit (NVIDIA SW power cap, AMD PPT, Intel PL1/2/4)
constexpr unsigned THERMAL = 1u << 1;      // a temperature limit (core, hot spot, memory, VR)
constexpr unsigned CURRENT = 1u << 2;      // a current limit (AMD TDC/EDC, Intel VR TDC)
constexpr unsigned HW_SLOWDOWN = 1u << 3;  // a hardware signal (PROCHOT, VR hot, NVIDIA HW slowdown/power brake)
constexpr unsigned OTHER = 1u << 4;        // another reason the source names (application clocks, sync boost, RATL…)

}  // namespace velmora::platform::gpu_throttle
