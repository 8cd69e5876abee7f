#pragma once
// One poll of the collector: every measured value the program knows at a moment.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::telemetry {

enum class ConnectionStatus { CONNECTED = 1, NEED_ADMIN, SENSORS_OFFLINE, FPS_OFFLINE, NO_GAME, PARTIAL };
// FRAME_PROBE: Velmora's own probe inside the game (Linux: Vulkan layer, OpenGL preload).
enum class FpsSource { NONE, RTSS, PRESENTMON, FRAME_PROBE };

const char* to_string(ConnectionStatus s);
const char* to_string(FpsSource s);

// Lows from every rendered frame, for the sources that see each one (the
// frame probe, PresentMon). "percentile": 1000 / the 99th (99.9th) percentile
// frame time; "average": 1000 / the mean of the slowest 1 % (0.1 %) of frames.
struct ExactLows {
    std::optional<double> fps_1pct_percentile;   // frames per second
    std::optional<double> fps_01pct_percentile;  // frames per second
    std::optional<double> fps_1pct_average;      // frames per second
    std::optional<double> fps_01pct_average;     // frames per second
    long long frames = 0;                        // frame times the figures are taken from
};

// One pressure-stall file over the last poll: the share of time some (or all
// non-idle) tasks waited on the resource.
struct PressureFigures {
    std::optional<double> some_avg10_pct;  // %, kernel's 10 s average of "some"
    std::optional<double> full_avg10_pct;  // %, kernel's 10 s average of "full"
    std::optional<double> some_stall_ms;   // ms stalled ("some") since the previous poll
    std::optional<double> full_stall_ms;   // ms stalled ("full") since the previous poll
};

// One input of the sensor tree as the Sensors page lists it.
struct SensorReading {
    std::string device;           // the hardware item ("k10temp", "AMD Ryzen 7 5800X"…)
    std::string name;             // the sensor's name in the tree
    std::optional<double> value;  // in `unit`; absent: the sensor gave no value
    std::string unit;             // "°C", "%", "MHz", "W", "MB", "GB", "MB/s" or empty
    std::string source;           // where it was read ("hwmon", "LibreHardwareMonitor")
    bool own = false;             // device and name are Velmora's own English words, which pages translate
};

// A published snapshot is never changed; consumers that keep one copy it.
struct HardwareSnapshot {
    double timestamp = 0.0;                    // s since the epoch, when the poll began
    std::optional<double> cpu_temp_c;          // °C, package or best CPU sensor
    std::optional<double> cpu_load_pct;        // %, total CPU load
    std::optional<double> gpu_temp_c;          // °C, discrete GPU (else the integrated one)
    std::optional<double> gpu_load_pct;        // %
    std::optional<double> ram_usage_pct;       // % of physical memory in use
    std::optional<double> ram_used_mb;         // MB
    std::optional<double> ram_total_mb;        // MB
    std::optional<double> vram_used_mb;        // MB
    std::optional<double> vram_total_mb;       // MB
    std::optional<double> disk_read_mb_s;      // MB/s
    std::optional<double> disk_write_mb_s;     // MB/s
    std::optional<double> cpu_clock_mhz;       // MHz, core clock
    std::optional<double> gpu_core_clock_mhz;  // MHz
    std::optional<double> cpu_power_w;         // W, package power
    std::optional<double> gpu_power_w;         // W
    std::optional<double> fps;                 // frames per second
    std::optional<double> frametime_ms;        // ms, current frame time
    std::optional<double> fps_1pct;            // frames per second, 1 % low
    std::optional<double> fps_01pct;           // frames per second, 0.1 % low
    std::string top_processes;                 // "chrome.exe 12%; steam.exe 3%"
    std::optional<std::string> process_name;   // executable name without folder
    std::optional<long long> process_pid;
    std::optional<double> ping_ms;          // ms, mean round trip of the ping window
    std::optional<double> packet_loss_pct;  // % of lost pings in the window
    std::string network_target = "1.1.1.1";
    std::string net_connection_type = "unknown";  // "wifi", "ethernet" or "unknown"
    bool net_connected = false;
    std::optional<double> net_link_speed_mbps;       // Mbps, negotiated link speed
    std::optional<double> net_theoretical_max_mbps;  // Mbps
    std::optional<double> net_wifi_band_ghz;         // GHz: 2.4, 5.0, 5.8 or 6.0
    std::string net_wifi_standard;                   // "802.11ax" …
    std::string net_ssid;
    bool cpu_temp_needs_admin = false;
    bool cpu_temp_needs_kernel = false;
    std::string cpu_temp_source;           // "lhm", "acpi" or empty
    std::optional<double> cpu_soc_temp_c;  // °C
    std::optional<double> igpu_temp_c;     // °C, integrated GPU
    std::optional<double> igpu_load_pct;   // %
    bool gpu_asleep = false;               // the discrete GPU is runtime-suspended: its values are absent on purpose
    ConnectionStatus status = ConnectionStatus::SENSORS_OFFLINE;
    bool sensors_ok = false;
    bool fps_ok = false;
    FpsSource fps_source = FpsSource::NONE;
    bool is_admin = false;
    bool rtss_online = false;
    // Per-frame sources. `fps_1pct`/`fps_01pct` above stay the per-poll estimate.
    bool frame_probe_online = false;         // a frame-probe ring of a presenting game was found
    std::vector<double> frame_times_ms;      // ms, every frame since the previous poll, oldest first
    std::optional<double> frametime_max_ms;  // ms, the slowest of those frames (absent without them)
    long long implausible_frames = 0;        // frame intervals below 0.05 ms or above 10 s, dropped this poll
    ExactLows lows_60s;                      // over the frames of the last 60 s
    ExactLows lows_session;                  // over every frame since this game's frames began
    // What limits the hardware and what the system waits on; absent where no source reports it.
    std::optional<double> cpu_clock_max_mhz;       // MHz, highest cpufreq cpuinfo_max_freq
    std::optional<double> cpu_throttle_events;     // thermal throttle events since the previous poll (count)
    std::optional<double> cpu_power_limit_w;       // W, RAPL package long-term limit
    std::optional<unsigned> gpu_throttle_reasons;  // platform::gpu_throttle bits; 0: no limit active
    std::optional<double> gpu_power_limit_w;       // W, the GPU's enforced power limit
    PressureFigures psi_cpu;
    PressureFigures psi_io;
    PressureFigures psi_memory;
    std::optional<double> major_faults_per_s;  // major page faults per second since the previous poll
    std::optional<double> swap_in_mb_s;        // MB/s read back from swap
    std::optional<double> swap_out_mb_s;       // MB/s written to swap
    // Every sensor-tree input, only while something asked the collector to list them (null otherwise).
    std::shared_ptr<const std::vector<SensorReading>> sensor_inputs;
};

}  // namespace velmora::telemetry
