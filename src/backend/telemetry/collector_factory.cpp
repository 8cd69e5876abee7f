// The real sources of this platform, wired in one place.
#include "backend/telemetry/sources.hpp"
#include "platform/elevation.hpp"

namespace velmora::telemetry {

CollectorSources make_default_sources(bool lhm_kernel) {
    (void)lhm_kernel;
    CollectorSources s;
    s.sensors = nullptr;        // sensor tree: not wired yet
    s.user_mode = nullptr;      // CPU times, memory, disk counters: not wired yet
    s.acpi = nullptr;           // thermal zones: not wired yet
    s.nvidia = nullptr;         // nvidia-smi: not wired yet
    s.disk_fallback = nullptr;  // PowerShell disk counters: not wired yet
    s.rtss = nullptr;           // RTSS shared memory: not wired yet
    s.presentmon = nullptr;     // PresentMon: not wired yet
    s.network = nullptr;        // ping monitor: not wired yet
    s.link = nullptr;           // link inspector: not wired yet
    s.processes = nullptr;      // process functions: not wired yet
    return s;
}

bool default_is_admin() { return platform::is_admin(); }

}  // namespace velmora::telemetry
