#pragma once
// NVIDIA's management library (NVML), loaded at run time: libnvidia-ml.so.1
// on Linux, nvml.dll from the driver's folder on Windows. Only the few entry
// points below are used, declared by us; one reading is a handful of library
// calls and no child process.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dynamic_library.hpp"
#include "platform/gpu_throttle_reasons.hpp"

namespace velmora::platform {

// One NVIDIA GPU at one moment; a value the card or driver does not report
// stays absent.
struct NvmlReading {
    std::optional<double> temp_c;          // °C, GPU core
    std::optional<double> load_pct;        // %, graphics engine utilisation
    std::optional<double> vram_used_mb;    // MiB (bytes / 1048576), as nvidia-smi reports them
    std::optional<double> vram_total_mb;   // MiB
    std::optional<double> core_clock_mhz;  // MHz, graphics clock
    std::optional<double> power_w;         // W (the library gives mW)
    std::optional<double> power_limit_w;   // W, the enforced power limit (mW from the library)
    // gpu_throttle bits from the current clock throttle (event) reasons; 0:
    // none active. Absent where the driver lacks the call or refuses it.
    std::optional<unsigned> throttle_reasons;
};

// NVML's clock throttle reason mask as gpu_throttle bits; "GPU idle" is no limit.
unsigned nvml_throttle_reasons(unsigned long long mask);

class Nvml {
public:
    // Loads the first of `candidates` that loads and exports every entry
    // point, then initialises NVML. Null on failure; `error` says why (the
    // last candidate's reason). Never throws.
    static std::unique_ptr<Nvml> load(const std::vector<std::filesystem::path>& candidates, std::string& error);
    ~Nvml();  // nvmlShutdown, then the library is unloaded
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;

    unsigned device_count() const;
    // Absent when there is no device `index` or its handle cannot be had.
    std::optional<NvmlReading> read(unsigned index = 0);
    const std::filesystem::path& library_path() const { return _path; }

    struct Api;  // the entry points, resolved once

private:
    Nvml(std::unique_ptr<DynamicLibrary> lib, std::unique_ptr<Api> api, std::filesystem::path path);
    std::unique_ptr<DynamicLibrary> _lib;
    std::unique_ptr<Api> _api;
    std::filesystem::path _path;
    std::vector<void*> _handles;  // nvmlDevice_t by index, fetched on first use (null: not yet)
};

// Where this platform's driver puts the library, in the order to try:
// Linux "libnvidia-ml.so.1" (the loader's search); Windows the System32
// folder, then "NVIDIA Corporation\NVSMI" under the Program Files folder.
std::vector<std::filesystem::path> nvml_library_candidates();

}  // namespace velmora::platform
