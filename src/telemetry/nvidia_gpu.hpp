#pragma once
// The NVIDIA card's values: NVML first (a few library calls inside the poll,
// no child process), nvidia-smi on its background thread when NVML cannot be
// loaded. A runtime-suspended card is asked by neither: asking wakes it
// (battery, and the known cause of micro-stutter on hybrid laptops), so its
// values are absent and the record says it sleeps.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/nvidia_smi.hpp"
#include "telemetry/source_records.hpp"

namespace velmora::platform {
class Nvml;
}

namespace velmora::telemetry {

struct NvidiaGpuOptions {
    // Where to look for NVML, in order (the platform's driver folders by default).
    std::vector<std::filesystem::path> nvml_candidates;
    // nvidia-smi for the fallback (absent: none).
    std::optional<std::filesystem::path> smi_tool;
    double smi_interval_sec = 1.0;  // s between two nvidia-smi runs
    // True while the card is runtime-suspended; empty: never.
    std::function<bool()> asleep;
    // One line when NVML cannot be loaded and nvidia-smi takes over; may be empty.
    std::function<void(const std::string&)> log;
    const common::Clock* clock = nullptr;  // null: the system clock
};

// The options of this machine: the platform's NVML locations and nvidia-smi where found.
NvidiaGpuOptions default_nvidia_gpu_options();

class NvidiaGpuReader {
public:
    enum class Backend { NONE, NVML, NVIDIA_SMI };

    explicit NvidiaGpuReader(NvidiaGpuOptions options);
    ~NvidiaGpuReader();
    NvidiaGpuReader(const NvidiaGpuReader&) = delete;
    NvidiaGpuReader& operator=(const NvidiaGpuReader&) = delete;

    // Loads NVML unless the card sleeps (then at the first read that finds it
    // awake); starts the nvidia-smi thread when NVML cannot be loaded.
    void start();
    void stop();
    // The card's values now (NVML), nvidia-smi's last result, or a record
    // with `asleep` set and every value absent. Absent when there is no way
    // to read the card.
    std::optional<NvidiaSmiMetrics> read();

    Backend backend() const { return _backend; }
    const NvidiaSmiReader& smi() const { return _smi; }

private:
    void _load_nvml();

    NvidiaGpuOptions _options;
    NvidiaSmiReader _smi;
    std::unique_ptr<platform::Nvml> _nvml;
    Backend _backend = Backend::NONE;
    bool _nvml_tried = false;
    bool _started = false;
};

}  // namespace velmora::telemetry
