#include "telemetry/diagnostic_reader.hpp"

#include "platform/gpu_devices.hpp"

namespace velmora::telemetry {
namespace {

constexpr double SLOW_READ_SEC = 5.0;

// A counter's growth; absent without a previous value or when it went back (a wrap or reset).
std::optional<double> growth(const std::optional<std::uint64_t>& now, const std::optional<std::uint64_t>& before) {
    if (!now || !before || *now < *before) return std::nullopt;
    return static_cast<double>(*now - *before);
}

}  // namespace

DiagnosticParts default_diagnostic_parts() {
    DiagnosticParts p;
    p.pressure = platform::make_pressure_reader();
    p.vm = platform::make_vm_counters_reader();
    p.cpufreq = platform::make_cpu_frequency_reader();
    p.throttle = platform::make_thermal_throttle_reader();
    p.rapl = platform::make_rapl_limit_reader();
    auto gpus = platform::list_gpu_devices();
    if (!gpus.empty()) {
        auto choice = platform::choose_gpus(gpus);
        auto index = choice.discrete ? choice.discrete : choice.integrated;
        if (index) p.gpu = platform::make_gpu_throttle_reader(gpus[*index]);
    }
    return p;
}

DiagnosticReader::DiagnosticReader(DiagnosticParts parts, const common::Clock& clock)
    : _parts(std::move(parts)), _clock(clock) {}

PressureFigures DiagnosticReader::pressure(const platform::PressureFile& now, Totals& last, double dt) {
    PressureFigures f;
    std::optional<std::uint64_t> some, full;
    if (now.some) {
        f.some_avg10_pct = now.some->avg10_pct;
        some = now.some->total_us;
    }
    if (now.full) {
        f.full_avg10_pct = now.full->avg10_pct;
        full = now.full->total_us;
    }
    if (dt > 0) {
        if (auto g = growth(some, last.some)) f.some_stall_ms = *g / 1000.0;  // µs → ms
        if (auto g = growth(full, last.full)) f.full_stall_ms = *g / 1000.0;
    }
    last = {some, full};
    return f;
}

DiagnosticMetrics DiagnosticReader::read(const DiagnosticNeeds& needs) {
    DiagnosticMetrics m;
    const double now = _clock.monotonic();
    const double dt = _last_time ? now - *_last_time : 0.0;
    _last_time = now;

    if (_parts.pressure) {
        m.psi_cpu = pressure(_parts.pressure->cpu(), _cpu, dt);
        m.psi_io = pressure(_parts.pressure->io(), _io, dt);
        m.psi_memory = pressure(_parts.pressure->memory(), _memory, dt);
    }
    if (_parts.vm) {
        const platform::VmCounters vm = _parts.vm->read();
        if (dt > 0) {
            const double page_mb = _parts.vm->page_size_mb();
            if (auto g = growth(vm.major_faults, _vm.major_faults)) m.major_faults_per_s = *g / dt;
            if (auto g = growth(vm.swap_in_pages, _vm.swap_in_pages)) m.swap_in_mb_s = *g * page_mb / dt;
            if (auto g = growth(vm.swap_out_pages, _vm.swap_out_pages)) m.swap_out_mb_s = *g * page_mb / dt;
        }
        _vm = vm;
    }
    if (_parts.throttle) {
        auto count = _parts.throttle->read();
        m.cpu_throttle_events = growth(count, _throttle);
        _throttle = count;
    }
    const bool slow_due = !_slow_at || now - *_slow_at >= SLOW_READ_SEC;
    if (slow_due) {
        _slow_at = now;
        if (_parts.rapl) _rapl_limit = _parts.rapl->read();
        if (_parts.cpufreq) _cpu_clock = _parts.cpufreq->read(needs.cpu_clock).current_mhz;
    }
    if (_parts.cpufreq) {
        m.cpu_clock_max_mhz = _parts.cpufreq->read(false).max_mhz;
        if (needs.cpu_clock) m.cpu_clock_mhz = _cpu_clock;
    }
    m.cpu_power_limit_w = _rapl_limit;
    if (_parts.gpu) {
        auto g = _parts.gpu->read();
        m.gpu_throttle_reasons = g.throttle_reasons;
        m.gpu_power_limit_w = g.power_limit_w;
    }
    return m;
}

}  // namespace velmora::telemetry
