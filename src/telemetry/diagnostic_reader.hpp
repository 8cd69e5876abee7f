#pragma once
// The stall and limit counters of the system as rates per poll: pressure
// stalls, major faults and swap traffic, CPU clock against its maximum,
// thermal throttle events, the RAPL limit and the GPU's throttle reasons.
// Counters become "since the previous read" (absent on the first read and
// after a counter went backwards); the CPU's current clock and the RAPL
// limit are read at most every 5 s, as the sensor tree reads the clock.
#include <cstdint>
#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "platform/gpu_throttle.hpp"
#include "platform/system_counters.hpp"
#include "telemetry/source_records.hpp"

namespace velmora::telemetry {

struct DiagnosticParts {
    std::unique_ptr<platform::PressureReader> pressure;
    std::unique_ptr<platform::VmCountersReader> vm;
    std::unique_ptr<platform::CpuFrequencyReader> cpufreq;
    std::unique_ptr<platform::ThermalThrottleReader> throttle;
    std::unique_ptr<platform::RaplLimitReader> rapl;
    std::unique_ptr<platform::GpuThrottleReader> gpu;  // may be null: the chosen card has no such files
};

// The parts of this machine: the chosen discrete GPU's (else the integrated one's) throttle files.
DiagnosticParts default_diagnostic_parts();

class DiagnosticReader {
public:
    explicit DiagnosticReader(DiagnosticParts parts, const common::Clock& clock = common::system_clock());
    DiagnosticMetrics read(const DiagnosticNeeds& needs);

private:
    struct Totals {
        std::optional<std::uint64_t> some, full;
    };
    PressureFigures pressure(const platform::PressureFile& now, Totals& last, double dt);

    DiagnosticParts _parts;
    const common::Clock& _clock;
    std::optional<double> _last_time;  // s, monotonic, of the previous read
    Totals _cpu, _io, _memory;
    platform::VmCounters _vm;
    std::optional<std::uint64_t> _throttle;
    std::optional<double> _slow_at;  // s, monotonic, of the last 5 s reading
    std::optional<double> _cpu_clock, _rapl_limit;
};

}  // namespace velmora::telemetry
