#include <windows.h>

#include "platform/system_stats.hpp"

namespace velmora::platform {
namespace {

std::uint64_t ticks(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path&) {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return CpuTimes{ticks(idle), ticks(kernel), ticks(user)};
}

std::optional<MemoryStatus> read_memory_status(const std::filesystem::path&) {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms)) return std::nullopt;
    MemoryStatus m;
    m.total_bytes = ms.ullTotalPhys;
    m.available_bytes = ms.ullAvailPhys;
    if (ms.ullTotalPhys != 0) m.load_pct = static_cast<double>(ms.dwMemoryLoad);
    return m;
}

std::optional<CpuTimes> read_cpu_times_this_poll() { return read_cpu_times(); }

std::optional<MemoryStatus> read_memory_status_this_poll() { return read_memory_status(); }

}  // namespace velmora::platform
