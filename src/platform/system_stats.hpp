#pragma once
// System-wide CPU times and physical memory, read the same way on every poll.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform {

// Cumulative CPU times of all processors since boot. Units: Windows 100 ns
// (GetSystemTimes); Linux USER_HZ clock ticks (/proc/stat). Only differences
// between two readings of the same machine are meaningful.
//
// As on Windows, `kernel` includes `idle`, so busy time over an interval is
// (Δkernel + Δuser) − Δidle. The /proc/stat "cpu" line maps as:
//   idle   = idle + iowait
//   user   = user + nice            (guest and guest_nice are already inside these)
//   kernel = system + irq + softirq + steal + idle + iowait
// Steal (time a hypervisor gave to someone else) counts as busy, as in top.
struct CpuTimes {
    std::uint64_t idle = 0;    // ticks (see above)
    std::uint64_t kernel = 0;  // ticks, idle included
    std::uint64_t user = 0;    // ticks
};

struct MemoryStatus {
    std::uint64_t total_bytes = 0;      // bytes of physical memory
    std::uint64_t available_bytes = 0;  // bytes available to programs without swapping
    // % in use as the system reports it: Windows dwMemoryLoad (a whole
    // percent); Linux computed from total and available. Absent when total is 0.
    std::optional<double> load_pct;
};

// Linux: the first "cpu" line of <proc_root>/stat. Windows: GetSystemTimes
// (proc_root is ignored). Absent when the source cannot be read or parsed.
std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& proc_root = "/proc");

// Linux: <proc_root>/meminfo, MemAvailable or, on kernels without it,
// MemFree + Buffers + Cached. Windows: GlobalMemoryStatusEx (proc_root ignored).
std::optional<MemoryStatus> read_memory_status(const std::filesystem::path& proc_root = "/proc");

// The same two readings for the collector's poll. Linux: one read of
// /proc/stat and of /proc/meminfo serves every source of the same poll (the
// sensor tree reads them too); Windows: the readers above.
std::optional<CpuTimes> read_cpu_times_this_poll();
std::optional<MemoryStatus> read_memory_status_this_poll();

// The parsers behind the Linux readers; pure, available on every platform.
std::optional<CpuTimes> parse_system_cpu_line(std::string_view text);
std::optional<MemoryStatus> parse_meminfo(std::string_view text);

}  // namespace velmora::platform
