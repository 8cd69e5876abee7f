#pragma once
// What each telemetry source hands to the collector. Every measured value is
// optional: absent means the source did not report it (never 0).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::telemetry {

// Hardware sensor reader (the sensor tree: LibreHardwareMonitor on Windows, hwmon on Linux).
struct SensorTreeMetrics {
    std::optional<double> cpu_temp_c;                          // °C
    std::optional<double> cpu_load_pct;                        // %
    std::optional<double> gpu_temp_c;                          // °C
    std::optional<double> gpu_load_pct;                        // %
    std::optional<double> ram_usage_pct;                       // %
    std::optional<double> ram_used_mb;                         // MB
    std::optional<double> ram_total_mb;                        // MB
    std::optional<double> vram_used_mb;                        // MB
    std::optional<double> vram_total_mb;                       // MB
    std::optional<double> disk_read_mb_s;                      // MB/s
    std::optional<double> disk_write_mb_s;                     // MB/s
    std::optional<double> cpu_clock_mhz;                       // MHz
    std::optional<double> gpu_core_clock_mhz;                  // MHz
    std::optional<double> cpu_power_w;                         // W
    std::optional<double> gpu_power_w;                         // W
    std::optional<double> cpu_soc_temp_c;                      // °C
    std::optional<double> igpu_temp_c;                         // °C
    std::optional<double> igpu_load_pct;                       // %
    std::shared_ptr<const std::vector<SensorReading>> inputs;  // every tree input, when listing is on
    bool cpu_temp_blocked = false;                             // CPU temperature sensors exist but deliver no value
    bool cpu_temp_from_mobo = false;                           // the CPU temperature came from a motherboard sensor
};

// What a user-mode read is for: the parts the sensor library did not give
// (where it gives CPU load and memory, as the Linux sensor tree always does,
// reading them again from the same system files would be wasted).
struct UserModeNeeds {
    bool cpu = true;
    bool memory = true;
};

// CPU times, memory status and disk counters of the operating system.
struct UserModeMetrics {
    std::optional<double> cpu_load_pct;     // %
    std::optional<double> ram_usage_pct;    // %
    std::optional<double> ram_used_mb;      // MB
    std::optional<double> ram_total_mb;     // MB
    std::optional<double> disk_read_mb_s;   // MB/s
    std::optional<double> disk_write_mb_s;  // MB/s
};

// The NVIDIA card, through NVML or nvidia-smi (which gives only the first four).
struct NvidiaSmiMetrics {
    std::optional<double> gpu_temp_c;              // °C
    std::optional<double> gpu_load_pct;            // %
    std::optional<double> vram_used_mb;            // MiB as the tool reports them, used as MB
    std::optional<double> vram_total_mb;           // MiB, used as MB
    std::optional<double> gpu_core_clock_mhz;      // MHz, graphics clock (NVML only)
    std::optional<double> gpu_power_w;             // W (NVML only)
    std::optional<double> gpu_power_limit_w;       // W, enforced power limit (NVML only)
    std::optional<unsigned> gpu_throttle_reasons;  // platform::gpu_throttle bits (NVML only)
    bool asleep = false;  // the card is runtime-suspended: nothing was asked, every value is absent
};

struct RtssMetrics {
    std::optional<double> fps;           // frames per second
    std::optional<double> frametime_ms;  // ms
    std::optional<std::string> process_name;
    std::optional<long long> process_pid;
};

struct PresentMonMetrics {
    std::optional<double> fps;           // frames per second
    std::optional<double> frametime_ms;  // ms
    std::optional<std::string> process_name;
    std::optional<long long> process_pid;
    // ms, every frame interval seen since the previous read, oldest first.
    std::vector<double> frame_times_ms;
};

// Velmora's own frame probe (the shared-memory rings that games write on Linux).
struct FrameProbeMetrics {
    std::optional<double> fps;           // frames per second, over the frames since the last read
    std::optional<double> frametime_ms;  // ms, mean frame time of those frames
    std::optional<std::string> process_name;
    std::optional<long long> process_pid;
    std::vector<double> frame_times_ms;  // ms, each frame interval since the last read, oldest first
    long long frames = 0;                // presents taken from the ring in this read
    long long implausible = 0;           // frame intervals dropped as below 0.05 ms or above 10 s
    // ms, the slowest frame among frame_times_ms (absent without frame times).
    std::optional<double> max_frametime_ms;
    std::string api;  // "vulkan", "glx", "egl" or empty
};

// Stall and limit counters of the system (pressure, vmstat, cpufreq, thermal
// throttle, RAPL, the GPU's throttle files), already turned into rates.
struct DiagnosticMetrics {
    std::optional<double> cpu_clock_mhz;           // MHz, cpufreq's highest current clock (only when asked)
    std::optional<double> cpu_clock_max_mhz;       // MHz
    std::optional<double> cpu_throttle_events;     // events since the previous read
    std::optional<double> cpu_power_limit_w;       // W
    std::optional<unsigned> gpu_throttle_reasons;  // platform::gpu_throttle bits
    std::optional<double> gpu_power_limit_w;       // W
    PressureFigures psi_cpu, psi_io, psi_memory;
    std::optional<double> major_faults_per_s;  // faults/s
    std::optional<double> swap_in_mb_s;        // MB/s
    std::optional<double> swap_out_mb_s;       // MB/s
};

struct DiagnosticNeeds {
    bool cpu_clock = false;  // the sensor tree gave no CPU clock: read cpufreq's current one
};

struct ProcessCpuSample {
    std::string name;  // executable name
    long long pid = 0;
    double cpu_pct = 0;  // % of one logical processor
};

}  // namespace velmora::telemetry
