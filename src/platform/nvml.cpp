// NVML through our own declarations of the entry points we call. The types
// follow NVML's C interface: every call returns 0 on success; a device is an
// opaque pointer; the structures below are the library's v1 layouts.
#include "platform/nvml.hpp"

#include <cstdint>

namespace velmora::platform {
namespace {

using nvml_return = int;            // 0: NVML_SUCCESS
using nvml_device = void*;          // nvmlDevice_t
constexpr int TEMPERATURE_GPU = 0;  // nvmlTemperatureSensors_t: the GPU die
constexpr int CLOCK_GRAPHICS = 0;   // nvmlClockType_t: the graphics clock

struct nvml_utilization {  // nvmlUtilization_t
    unsigned int gpu;      // %
    unsigned int memory;   // %
};

struct nvml_memory {           // nvmlMemory_t (v1)
    unsigned long long total;  // bytes
    unsigned long long free;   // bytes
    unsigned long long used;   // bytes
};

// nvmlClocksThrottleReason* bits (nvml.h).
constexpr unsigned long long NVML_APPLICATIONS_CLOCKS = 0x2, NVML_SW_POWER_CAP = 0x4, NVML_HW_SLOWDOWN = 0x8,
                             NVML_SYNC_BOOST = 0x10, NVML_SW_THERMAL = 0x20, NVML_HW_THERMAL = 0x40,
                             NVML_HW_POWER_BRAKE = 0x80, NVML_DISPLAY_CLOCKS = 0x100;

}  // namespace

unsigned nvml_throttle_reasons(unsigned long long mask) {
    unsigned out = 0;
    if (mask & NVML_SW_POWER_CAP) out |= gpu_throttle::POWER_CAP;
    if (mask & (NVML_SW_THERMAL | NVML_HW_THERMAL)) out |= gpu_throttle::THERMAL;
    if (mask & (NVML_HW_SLOWDOWN | NVML_HW_POWER_BRAKE)) out |= gpu_throttle::HW_SLOWDOWN;
    if (mask & (NVML_APPLICATIONS_CLOCKS | NVML_SYNC_BOOST | NVML_DISPLAY_CLOCKS)) out |= gpu_throttle::OTHER;
    return out;
}

struct Nvml::Api {
    nvml_return (*init)();
    nvml_return (*shutdown)();
    nvml_return (*count)(unsigned int*);
    nvml_return (*handle_by_index)(unsigned int, nvml_device*);
    nvml_return (*temperature)(nvml_device, int, unsigned int*);
    nvml_return (*utilization)(nvml_device, nvml_utilization*);
    nvml_return (*memory)(nvml_device, nvml_memory*);
    nvml_return (*clock)(nvml_device, int, unsigned int*);
    nvml_return (*power)(nvml_device, unsigned int*);
    // Optional: drivers without them still give the readings above.
    nvml_return (*power_limit)(nvml_device, unsigned int*) = nullptr;
    nvml_return (*throttle)(nvml_device, unsigned long long*) = nullptr;
};

namespace {

template <typename F>
bool resolve(const DynamicLibrary& lib, const char* name, F& out) {
    out = reinterpret_cast<F>(lib.symbol(name));
    return out != nullptr;
}

}  // namespace

std::unique_ptr<Nvml> Nvml::load(const std::vector<std::filesystem::path>& candidates, std::string& error) {
    error = candidates.empty() ? "no NVML library to try" : "";
    for (const auto& path : candidates) {
        std::string why;
        auto lib = DynamicLibrary::open(path, why);
        if (!lib) {
            error = path.string() + ": " + why;
            continue;
        }
        auto api = std::make_unique<Api>();
        bool ok = resolve(*lib, "nvmlInit_v2", api->init) && resolve(*lib, "nvmlShutdown", api->shutdown) &&
                  resolve(*lib, "nvmlDeviceGetCount_v2", api->count) &&
                  resolve(*lib, "nvmlDeviceGetHandleByIndex_v2", api->handle_by_index) &&
                  resolve(*lib, "nvmlDeviceGetTemperature", api->temperature) &&
                  resolve(*lib, "nvmlDeviceGetUtilizationRates", api->utilization) &&
                  resolve(*lib, "nvmlDeviceGetMemoryInfo", api->memory) &&
                  resolve(*lib, "nvmlDeviceGetClockInfo", api->clock) &&
                  resolve(*lib, "nvmlDeviceGetPowerUsage", api->power);
        if (!ok) {
            error = path.string() + ": an NVML entry point is missing";
            continue;
        }
        resolve(*lib, "nvmlDeviceGetEnforcedPowerLimit", api->power_limit);
        // Renamed "clocks event reasons" in newer drivers, which still export the old name.
        if (!resolve(*lib, "nvmlDeviceGetCurrentClocksThrottleReasons", api->throttle))
            resolve(*lib, "nvmlDeviceGetCurrentClocksEventReasons", api->throttle);
        nvml_return rc = api->init();
        if (rc != 0) {
            error = path.string() + ": nvmlInit_v2 returned " + std::to_string(rc);
            continue;
        }
        error.clear();
        return std::unique_ptr<Nvml>(new Nvml(std::move(lib), std::move(api), path));
    }
    return nullptr;
}

Nvml::Nvml(std::unique_ptr<DynamicLibrary> lib, std::unique_ptr<Api> api, std::filesystem::path path)
    : _lib(std::move(lib)), _api(std::move(api)), _path(std::move(path)) {}

Nvml::~Nvml() {
    if (_api) _api->shutdown();
}

unsigned Nvml::device_count() const {
    unsigned int n = 0;
    return _api->count(&n) == 0 ? n : 0;
}

std::optional<NvmlReading> Nvml::read(unsigned index) {
    if (index >= _handles.size()) _handles.resize(index + 1, nullptr);
    nvml_device& dev = _handles[index];
    if (!dev && _api->handle_by_index(index, &dev) != 0) {
        dev = nullptr;
        return std::nullopt;
    }
    NvmlReading r;
    unsigned int v = 0;
    if (_api->temperature(dev, TEMPERATURE_GPU, &v) == 0) r.temp_c = v;  // °C
    nvml_utilization u{};
    if (_api->utilization(dev, &u) == 0) r.load_pct = u.gpu;  // %
    nvml_memory m{};
    if (_api->memory(dev, &m) == 0) {
        r.vram_used_mb = static_cast<double>(m.used) / 1048576.0;    // bytes → MiB
        r.vram_total_mb = static_cast<double>(m.total) / 1048576.0;  // bytes → MiB
    }
    if (_api->clock(dev, CLOCK_GRAPHICS, &v) == 0) r.core_clock_mhz = v;                              // MHz
    if (_api->power(dev, &v) == 0) r.power_w = v / 1000.0;                                            // mW → W
    if (_api->power_limit && _api->power_limit(dev, &v) == 0 && v > 0) r.power_limit_w = v / 1000.0;  // mW → W
    unsigned long long mask = 0;
    if (_api->throttle && _api->throttle(dev, &mask) == 0) r.throttle_reasons = nvml_throttle_reasons(mask);
    return r;
}

}  // namespace velmora::platform
