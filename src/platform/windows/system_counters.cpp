#include "platform/system_counters.hpp"

// Windows keeps no pressure-stall, vmstat, cpufreq, thermal-throttle or RAPL
// files: every reader reports absent.
namespace velmora::platform {
namespace {

class NoPressure final : public PressureReader {
public:
    PressureFile cpu() override { return {}; }
    PressureFile io() override { return {}; }
    PressureFile memory() override { return {}; }
};
class NoVmCounters final : public VmCountersReader {
public:
    VmCounters read() override { return {}; }
    double page_size_mb() const override { return 0.004096; }
};
class NoCpuFrequency final : public CpuFrequencyReader {
public:
    CpuFrequency read(bool) override { return {}; }
};
class NoThermalThrottle final : public ThermalThrottleReader {
public:
    std::optional<std::uint64_t> read() override { return std::nullopt; }
};
class NoRaplLimit final : public RaplLimitReader {
public:
    std::optional<double> read() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<PressureReader> make_pressure_reader(const std::filesystem::path&) {
    return std::make_unique<NoPressure>();
}
std::unique_ptr<VmCountersReader> make_vm_counters_reader(const std::filesystem::path&) {
    return std::make_unique<NoVmCounters>();
}
std::unique_ptr<CpuFrequencyReader> make_cpu_frequency_reader(const std::filesystem::path&) {
    return std::make_unique<NoCpuFrequency>();
}
std::unique_ptr<ThermalThrottleReader> make_thermal_throttle_reader(const std::filesystem::path&) {
    return std::make_unique<NoThermalThrottle>();
}
std::unique_ptr<RaplLimitReader> make_rapl_limit_reader(const std::filesystem::path&) {
    return std::make_unique<NoRaplLimit>();
}

}  // namespace velmora::platform
