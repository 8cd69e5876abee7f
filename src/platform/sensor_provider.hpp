#pragma once
// Sensor tree providers of this platform.
//
// Linux: /sys/class/hwmon (every hwmonN's `name` is its driver), amdgpu device
// files, /proc/meminfo, /proc/stat and /proc/cpuinfo, mapped to the sensor
// names the sensor reader's rules expect:
//   drivers  coretemp, k10temp, zenpower → CPU; nvme, drivetemp → storage; nct67xx/nct6683/nct6687, it87xx, w83xxx,
//            f71xxx, asus-ec-sensors … (Super-I/O and board chips) → motherboard.
//   CPU temps  Tctl → "Core (Tctl)", Tdie → "Core (Tdie)" (listed before Tctl,
//            which carries an offset on some Zen parts), TccdN → "CCDN (Tdie)",
//            "Package id N" / "Physical id N" → "CPU Package" (#N+1 for N > 0),
//            "Core N" → "CPU Core #N+1"; zenpower SVI2_P_Core → power
//            "CPU Cores", SVI2_P_SoC → power "SoC".
//   GPUs     from the GPU model (platform/gpu_devices.hpp): only the chosen
//            discrete card (placement Discrete) and the chosen integrated one
//            (Integrated) are read, so no field group mixes two cards; a
//            discrete card without sensors of ours (NVIDIA's driver) is kept
//            as an empty item. amdgpu/radeon → AMD, nvidia/nouveau → NVIDIA,
//            i915/xe → Intel.
//            edge → "GPU Core", junction → "GPU Hot Spot", mem → "GPU Memory"
//            (°C); an unlabelled temp1, xe "pkg" → "GPU Core", xe "vram" →
//            "GPU Memory"; power1_average (else power1_input, µW) → power
//            "GPU Package" (W); freq sclk → clock "GPU Core", mclk → clock
//            "GPU Memory" (Hz → MHz); amdgpu gpu_busy_percent → load "GPU Core";
//            mem_info_vram_used/total (bytes) → small data "GPU Memory Used" /
//            "GPU Memory Total" (MB); Intel clocks i915 cardN/gt_act_freq_mhz →
//            clock "GPU Core", gt_cur_freq_mhz → "GPU Requested", xe
//            device/tile0/gt0/freq0/act_freq and cur_freq alike (MHz);
//            energyN_input (µJ) → power "GPU Package" ("pkg" or unlabelled)
//            or "GPU Board Power" ("card"), in W over the time between two
//            polls (absent on the first); a counter reading 0 is not kept.
//   board    labels as the driver gives them (CPUTIN, SYSTIN, AUXTIN0, …),
//            unlabelled ones "Temperature #N".
//   storage  labels as given (Composite, Sensor 1 …); no throughput.
//   memory   /proc/meminfo: load "Memory" (%), small data "Memory Used" and
//            "Memory Available" (MB; used = MemTotal − MemAvailable).
//   CPU      /proc/stat: load "CPU Total" (% between two reads; absent on the
//            first); /proc/cpuinfo: clock "CPU Clock" = the highest "cpu MHz"
//            of all logical CPUs (the busiest core's clock is what a game sees;
//            a mean is dragged down by idle cores), read again at most every
//            5 s; powercap intel-rapl:0/energy_uj (also AMD) → power "CPU
//            Package" (W over the poll interval; absent where root-only).
// The files found at open() are kept open and re-read from offset 0 on every
// update(); every 3 s the entry names of class/hwmon and class/drm are
// compared with the last look, and a change (a driver loaded later, an
// external GPU, renumbered hwmon folders) rebuilds the tree and is logged once. A discrete GPU whose
// device/power/runtime_status is "suspended" is not read (reading wakes it);
// its values are absent. Per-core cpufreq files are never read.
//
// Windows: LibreHardwareMonitorLib from `lhm_dir`, driven by our managed shim
// (VelmoraLhmShim.dll beside the executable) in the .NET Framework 4 CLR
// hosted in this process (platform/lhm_shim_provider.hpp). open() fails with
// the library-missing message, the runtime's failure or the library's own
// exception message, and the reader retries.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/clock.hpp"

#include "platform/sensor_tree.hpp"

namespace velmora::platform {

// The provider of this platform with its default roots or folder.
std::unique_ptr<SensorTreeProvider> make_default_sensor_provider();

}  // namespace velmora::platform
